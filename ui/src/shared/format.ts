// Display formats shared by the pages: every page writes a count, a price and a date through these,
// so each interface language shows one form of each. A text that is no valid date is shown as it is.
import type { UiLanguage } from '../native';

const COUNT = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

/** A count: nearest integer, never below 0, grouped by thousands (12,345). */
export const formatCount = (value: number): string => COUNT.format(Math.max(0, Math.round(Number.isFinite(value) ? value : 0)));

/** Fen as yuan with two decimals (1990 → "19.90"). */
export const formatMoney = (fen: number): string => ((Number.isFinite(fen) ? fen : 0) / 100).toFixed(2);

/** A price: the sign, then the yuan ("¥19.90"). */
export const formatPrice = (fen: number): string => `¥${formatMoney(fen)}`;

/**
 * A price set apart from its sign ("¥ 2.90"): the metered packages' rows and the amount to pay by
 * QR code, where the figure stands alone in large type.
 */
export const formatSpacedPrice = (fen: number): string => `¥ ${formatMoney(fen)}`;

/**
 * `date`: the day; `dateTime`: the day and the time of day; `short`: the time of day for today,
 * else the day (a list of messages).
 */
export type DateStyle = 'date' | 'dateTime' | 'short';

const two = (n: number) => String(n).padStart(2, '0');

function parse(text: string): Date | null {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/**
 * The day in the language's own form. In simplified Chinese a message list (`short`) writes every
 * day but today as "2026/03/07", whatever its year; every other language writes a list's day as it
 * writes any day, so that its help lists read as its orders and quota do.
 */
function day(d: Date, language: UiLanguage, inList: boolean): string {
  const [y, m, n] = [d.getFullYear(), d.getMonth() + 1, d.getDate()];
  switch (language) {
    case 'en':
      return `${y}-${m}-${n}`;
    case 'ko':
      return `${y}년 ${m}월 ${n}일`;
    case 'ja':
      return `${y}年${m}月${n}日`;
    case 'zh-TW':
      return `${y}年${m}月${n}日`;
    default:
      return inList ? `${y}/${two(m)}/${two(n)}` : `${y}年${m}月${n}日`;
  }
}

/**
 * A time stamp in `language` (simplified Chinese unless given): "2026年3月7日", "2026年3月7日 09:05",
 * and for `short` "09:05" today, else "2026/03/07". English writes "2026-3-7", Korean
 * "2026년 3월 7일", Japanese and traditional Chinese "2026年3月7日" in lists too; the time of day is
 * "09:05" in every language.
 */
export function formatDate(text: string, style: DateStyle, language: UiLanguage = 'zh-CN', now: Date = new Date()): string {
  const d = parse(text);
  if (!d) return text;
  const time = `${two(d.getHours())}:${two(d.getMinutes())}`;
  if (style === 'short') {
    const today = d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
    return today ? time : day(d, language, true);
  }
  return style === 'dateTime' ? `${day(d, language, false)} ${time}` : day(d, language, false);
}
