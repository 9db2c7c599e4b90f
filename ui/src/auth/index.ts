// The sign-in card and the session-restore screen.
export { SignInCard, SUPPORT_ADDRESS } from './SignInCard';
export { RestoreCard } from './RestoreCard';
export type { SignedIn } from './signIn';
