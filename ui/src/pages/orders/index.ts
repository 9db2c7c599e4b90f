export { OrdersPage, type OrdersPageProps } from './OrdersPage';
export { ORDERS_REFRESH_MS } from './useOrderList';
