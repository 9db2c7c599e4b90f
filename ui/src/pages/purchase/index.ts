export { PurchasePage } from './PurchasePage';
export { DEFAULT_CHECKOUT_TIMINGS, type CheckoutTimings } from './orderPoll';
export type { CheckoutStep, PurchasePageProps } from './types';
