// Display formats shared by the pages. A text that is no valid date is shown as it is.

const COUNT = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

/** A count: nearest integer, never below 0, grouped by thousands (12,345). */
export const formatCount = (value: number): string => COUNT.format(Math.max(0, Math.round(Number.isFinite(value) ? value : 0)));

/** Fen as yuan with two decimals (1990 → "19.90"); the caller places the "¥". */
export const formatMoney = (fen: number): string => ((Number.isFinite(fen) ? fen : 0) / 100).toFixed(2);

const two = (n: number) => String(n).padStart(2, '0');

function parse(text: string): Date | null {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** "2026年3月7日" */
export function formatLongDate(text: string): string {
  const d = parse(text);
  return d ? `${d.getFullYear()}年${d.getMonth() + 1}月${d.getDate()}日` : text;
}

/** "2026年3月7日 09:05" */
export function formatLongDateTime(text: string): string {
  const d = parse(text);
  return d ? `${formatLongDate(text)} ${two(d.getHours())}:${two(d.getMinutes())}` : text;
}

/** "09:05" for today, else "2026/03/07". */
export function formatShortTime(text: string, now: Date = new Date()): string {
  const d = parse(text);
  if (!d) return text;
  const today = d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
  return today ? `${two(d.getHours())}:${two(d.getMinutes())}` : `${d.getFullYear()}/${two(d.getMonth() + 1)}/${two(d.getDate())}`;
}
