// The invite link and the invite text in the five interface languages.
import type { UiLanguage } from '../../native';

export type InterfaceLanguage = UiLanguage;

/** Where an invite link points when the gateway sent none. */
export const INVITE_SITE = 'https://oxtaven.com';

/** The gateway's link, else the web site's invite address for the code. */
export function inviteLink(link: unknown, code: unknown): string {
  if (typeof link === 'string' && link.trim()) return link;
  return `${INVITE_SITE}/invite/${encodeURIComponent(typeof code === 'string' ? code : '')}`;
}

const LEADS: Record<InterfaceLanguage, string> = {
  'zh-CN': '我在用 Oxtaven，邀请你一起来体验。打开链接即可下载，注册时填写我的邀请码：',
  'zh-TW': '我在用 Oxtaven，邀請你一起來體驗。打開連結即可下載，註冊時填寫我的邀請碼：',
  en: "I'm using Oxtaven and would love for you to try it too. Open the link to download it, and enter my invite code when you sign up: ",
  ja: 'Oxtaven を使っています。ぜひ一緒に使ってみてください。リンクからダウンロードでき、登録時に招待コードを入力してください：',
  ko: 'Oxtaven을 사용하고 있어요. 함께 써 보세요. 링크를 열면 다운로드할 수 있고, 가입할 때 제 초대 코드를 입력해 주세요: ',
};

/** The text a user sends a friend: the lead in the interface language, the code, and the link. */
export const inviteText = (language: InterfaceLanguage, code: string, link: string): string =>
  `${LEADS[language]}${code}\n${link}`;
