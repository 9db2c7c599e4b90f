export { ReferralPage, type ReferralPageProps } from './ReferralPage';
