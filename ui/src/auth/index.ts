// The sign-in card and the session-restore screen.
export { SignInCard } from './SignInCard';
export { SUPPORT_ADDRESS } from './SignInParts';
export { RestoreCard } from './RestoreCard';
export type { SignedIn } from './signIn';
