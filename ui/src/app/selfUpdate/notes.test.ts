import { describe, expect, it } from 'vitest';
import { trimReleaseNotes } from './notes';

describe('trimReleaseNotes', () => {
  it.each([
    ['\n   \r\n  third line  \nfourth', 'third line'],
    ['', '优化使用体验并修复已知问题。'],
    [' \n\t\r\n', '优化使用体验并修复已知问题。'],
    [null, '优化使用体验并修复已知问题。'],
    ['a'.repeat(90), 'a'.repeat(90)],
    ['a'.repeat(91), `${'a'.repeat(90)}…`],
  ])('%j', (notes, shown) => {
    expect(trimReleaseNotes(notes)).toBe(shown);
  });
});
