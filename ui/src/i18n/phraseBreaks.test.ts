import { describe, expect, it } from 'vitest';
import { tables } from './dictionaries';
import { phrasePieces, type PhraseLanguage } from './phraseBreaks';

/** The pieces as one text: "|" where a line may break, "[…]" around a piece that never breaks inside. */
const drawn = (text: string, language: PhraseLanguage = 'ja') =>
  (phrasePieces(text, language) ?? [{ text, breakBefore: false, glued: false }])
    .map((piece) => (piece.breakBefore ? '|' : '') + (piece.glued ? `[${piece.text}]` : piece.text))
    .join('');

describe('phrase breaks', () => {
  it.each([
    ['チャージ注文と入金状況を確認', 'チャージ注文と|入金状況を|確認'],
    ['Oxtaven アカウントに ログイン', '[Oxtaven アカウントに] ログイン'],
    ['Oxtaven の画面に表示する言語', '[Oxtaven の]|画面に|表示する|言語'],
    ['更新中は Oxtaven を閉じないでください', '更新中は[ Oxtaven を]|閉じないでください'],
    // The phrase finder starts a phrase with the colon; the line may not.
    ['招待コードを入力してください：GPT42 Oxtaven を使っています。', '招待コードを|入力してください[：GPT42 Oxtaven を]|使っています。'],
    ['ChatGPT 65%', 'ChatGPT 65%'],
    ['', ''],
  ])('cuts %j into %j', (text, expected) => {
    expect(drawn(text)).toBe(expected);
  });

  it.each([
    ['修正了部分使用者在登入時遇到的問題。', '修正|了|部分|使用者|在|登入|時|遇到|的|問題。'],
    // The phrase finder alone cuts 已|知.
    ['優化使用體驗並修復已知問題。', '優化|使用|體驗|並|修復|已知|問題。'],
    // Both finders cut 二維|碼.
    ['二維碼產生失敗，請重新整理二維碼', '二維碼產生|失敗，|請|重新|整理二維碼'],
  ])('keeps a Traditional Chinese word whole: %j', (text, expected) => {
    expect(drawn(text, 'zh-TW')).toBe(expected);
  });

  it.each([
    ['インストールと利用 · クレジット相談 · 問題の報告', 'ja', 'インストールと|[利用 ·] [クレジット相談 ·] 問題の|報告'],
    ['ダーク ·', 'ja', '[ダーク ·]'],
    ['安裝使用 · 額度諮詢 · 問題回饋', 'zh-TW', '安裝|[使用 ·] [額度諮詢 ·] 問題|回饋'],
  ] as const)('keeps a list separator on the line of the item before it: %j', (text, language, expected) => {
    expect(drawn(text, language)).toBe(expected);
  });

  it('leaves a text from outside longer than any of the interface as it is', () => {
    expect(phrasePieces('チャージ注文と入金状況を確認'.repeat(200), 'ja')).toBeNull();
  });

  // Every Japanese text of the interface: the pieces join back to the text, and a line never breaks
  // inside a katakana word ("チャー/ジ"), a Latin word or number, beside a space, before closing
  // punctuation or a long vowel mark, or after opening punctuation.
  it('breaks every dictionary text between phrases only', () => {
    const faults: string[] = [];
    for (const text of tables.dictionaries.ja.exact.values()) {
      const pieces = phrasePieces(text, 'ja') ?? [];
      if (pieces.length && pieces.map((p) => p.text).join('') !== text) faults.push(`changed: ${text}`);
      const shown = drawn(text);
      if (/[\u30a0-\u30ff]\|[\u30a0-\u30ff]|[\w%]\|[\w%]|\s\||\|\s|\|[、。：！？」）ー]|[「（]\|/u.test(shown)) faults.push(shown);
    }
    expect(faults).toEqual([]);
  });
});
