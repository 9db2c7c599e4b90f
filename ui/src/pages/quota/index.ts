export { QuotaPage, type QuotaPageProps } from './QuotaPage';
