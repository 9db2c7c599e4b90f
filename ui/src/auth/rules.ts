// The sign-in card's checks, each with the message the user sees.

export type CardMode = 'login' | 'register' | 'reset';

/** Something before "@", something after it, a "." and something after that; no blanks, one "@". */
export const isEmailAddress = (text: string) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text.trim());

/** A code field keeps only digits, and only the first six. */
export const codeDigits = (text: string) => text.replace(/\D/g, '').slice(0, 6);

const isSixDigits = (text: string) => /^\d{6}$/.test(text.trim());

/** The code button's countdown: the code's lifetime in whole seconds, clamped to 1..60. */
export function codeCountdown(lifetime: unknown): number {
  const seconds = Math.floor(Number(lifetime));
  if (!Number.isFinite(seconds)) return 60;
  return Math.min(60, Math.max(1, seconds));
}

export interface CardFields {
  identifier: string;
  password: string;
  confirmation: string;
  registrationCode: string;
  resetCode: string;
}

/** The first failed check of a submission, or null when the form may be sent. */
export function submitProblem(mode: CardMode, fields: CardFields): string | null {
  if (mode === 'reset') {
    if (!isSixDigits(fields.resetCode)) return '请输入 6 位邮箱验证码';
    if (Array.from(fields.password).length < 8) return '新密码至少需要 8 位';
    return null;
  }
  const identifier = fields.identifier.trim();
  if (!identifier) return '请输入邮箱';
  if (!isEmailAddress(identifier)) return '请输入有效的邮箱地址';
  if (!fields.password) return '请输入密码';
  if (mode === 'register') {
    if (!fields.confirmation) return '请再次输入密码';
    if (fields.confirmation !== fields.password) return '两次输入的密码不一致';
    if (!isSixDigits(fields.registrationCode)) return '请输入 6 位邮箱验证码';
  }
  return null;
}

/** The check before a code is sent, or null. */
export function codeProblem(mode: CardMode, identifier: string): string | null {
  if (isEmailAddress(identifier)) return null;
  return mode === 'reset' ? '请输入注册时使用的邮箱地址' : '请输入有效的邮箱地址';
}
