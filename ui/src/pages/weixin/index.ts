// The WeChat page: QR login, and starting, watching and stopping the connection's worker.
export { WeixinPage, type WeixinPageProps } from './WeixinPage';
