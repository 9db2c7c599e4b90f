export { PurchasePage } from './PurchasePage';
