// The signed-in layout: sidebar, page choice and navigation, support-request polling, the account
// entry with its sign-out confirmation, and the low-quota toast.
export { SignedInLayout, type HomeInputs, type SignedInLayoutProps } from './SignedInLayout';
export { SignOutDialog } from './SignOutDialog';
export { PAGES, type HelpContext, type Navigate, type PageEntry, type PageId } from './pages';
export { lowQuotaToastShown, dismissalAfter, type HomeMode } from './lowQuota';
export { SelfUpdateCard, showsSelfUpdateCard } from './SelfUpdateCard';
export { SelfUpdateVersionButton } from './SelfUpdateVersionButton';
