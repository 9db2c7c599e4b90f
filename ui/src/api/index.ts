// The account gateway client: every gateway call of the interface goes through here.
export { createApiClient, DEFAULT_API_TIMINGS, type ApiClient, type ApiTimings, type LoginMode, type LoginRequest } from './client';
export { LlmApiError, isAuthFailure, networkErrorText } from './errors';
export { GATEWAY_BASE_URL, apiRoot, gatewayBaseUrl, gatewayHost } from './gateway';
export { createEventLineReader } from './eventStream';
export { displayToken } from './accountRecords';
export type { AccountState, CreditGrant, QuotaDetails, ReferralInfo, Usage } from './accountRecords';
export type { BillingPackage, PaymentOrder, ProofResult, SupportRequest } from './billingRecords';
export type { SupportRequestInput } from './client';
export type { ReferralRecord } from './accountRecords';
