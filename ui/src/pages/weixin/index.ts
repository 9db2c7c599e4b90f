export { WeixinPage } from './WeixinPage';
