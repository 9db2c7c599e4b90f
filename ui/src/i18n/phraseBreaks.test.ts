import { describe, expect, it } from 'vitest';
import { tables } from './dictionaries';
import { markPhrases } from './phraseBreaks';
import { withoutPhraseMarks } from './phraseMarks';

const MARK = '\u200b';

describe('Japanese phrase marks', () => {
  it.each([
    ['チャージ注文と入金状況を確認', ['チャージ注文と', '入金状況を', '確認']],
    ['Oxtaven アカウントに ログイン', ['Oxtaven\u00a0アカウントに ログイン']],
    ['Oxtaven の画面に表示する言語', ['Oxtaven\u00a0の', '画面に', '表示する', '言語']],
    ['更新中は Oxtaven を閉じないでください', ['更新中は Oxtaven\u00a0を', '閉じないでください']],
    ['ChatGPT 65%', ['ChatGPT 65%']],
    ['', ['']],
  ])('splits %j into its phrases', (text, phrases) => {
    expect(markPhrases(text).split(MARK)).toEqual(phrases);
  });

  it('leaves a text from outside longer than any of the interface as it is', () => {
    const long = 'チャージ注文と入金状況を確認'.repeat(200);
    expect(markPhrases(long)).toBe(long);
  });

  // Every Japanese text of the interface: the marks add nothing else (taking them out gives the text
  // back), never cut a katakana word ("チャー/ジ") or a Latin word or number, and never stand
  // beside a space.
  it('marks every dictionary text between phrases only', () => {
    const faults: string[] = [];
    for (const text of tables.dictionaries.ja.exact.values()) {
      const marked = markPhrases(text);
      if (withoutPhraseMarks(marked) !== text) faults.push(`changed: ${text}`);
      if (/[\u30a0-\u30ff]\u200b[\u30a0-\u30ff]|[\w%]\u200b[\w%]|\s\u200b|\u200b\s/u.test(marked)) faults.push(marked.replaceAll(MARK, '|'));
    }
    expect(faults).toEqual([]);
  });
});
