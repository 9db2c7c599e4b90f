import type { PatternTable, PhraseTable } from '../types';

// The settings page: its cards, the reminder and account rows, the version row and sign-out.
export const phrases: PhraseTable = {
  '外观、提醒和账号': ['Appearance, reminders and account', '外観、通知、アカウント', '모양, 알림 및 계정', '外觀、提醒和帳號'],
  提醒: ['Reminders', '通知', '알림'],
  额度不足提醒: ['Low-credit reminder', 'クレジット不足の通知', '크레딧 부족 알림'],
  '剩余额度不多时，在页面顶部提醒你': ['Remind me at the top of the page when credits run low', '残りクレジットが少なくなるとページ上部でお知らせします', '남은 크레딧이 적으면 페이지 상단에서 알려 줍니다'],
  账号与版本: ['Account & version', 'アカウントとバージョン', '계정 및 버전', '帳號與版本'],
  当前账号: ['Current account', '現在のアカウント', '현재 계정', '目前帳號'],
  重新登录后即可显示账号: ['Sign in again to show the account', '再ログインするとアカウントが表示されます', '다시 로그인하면 계정이 표시됩니다', '重新登入後即可顯示帳號'],
  退出后微信连接也会同时断开: ['Signing out also disconnects the WeChat link', 'ログアウトすると WeChat 連携も切断されます', '로그아웃하면 WeChat 연결도 끊어집니다', '登出後微信連線也會同時中斷'],
  '正在退出…': ['Signing out…', 'ログアウト中…', '로그아웃 중…', '正在登出…'],
  'Oxtaven 版本': ['Oxtaven version', 'Oxtaven のバージョン', 'Oxtaven 버전'],
  当前版本: ['Current version', '現在のバージョン', '현재 버전', '目前版本'],
  已是最新版: ['Up to date', '最新です', '최신 버전'],
  '正在检查…': ['Checking…', '確認中…', '확인 중…'],
  检查更新: ['Check for updates', '更新を確認', '업데이트 확인'],
};

export const patterns: PatternTable = [];
