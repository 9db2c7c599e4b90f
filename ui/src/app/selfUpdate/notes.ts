const FALLBACK_NOTES = '优化使用体验并修复已知问题。';
const MAX_NOTES = 90;

/**
 * The first non-empty line of the release notes, trimmed, cut to 90 UTF-16 code units plus "…";
 * the fallback text when there is none.
 */
export function trimReleaseNotes(notes: string | null | undefined): string {
  const line = (notes ?? '')
    .split(/\r?\n/)
    .map((l) => l.trim())
    .find((l) => l !== '');
  if (line === undefined) return FALLBACK_NOTES;
  return line.length > MAX_NOTES ? `${line.slice(0, MAX_NOTES)}…` : line;
}
