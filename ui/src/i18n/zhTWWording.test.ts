import * as OpenCC from 'opencc-js/cn2t';
import { describe, expect, it } from 'vitest';
import { tables, translateText } from './dictionaries';

// The zh-TW interface reads as Taiwan writes it: OpenCC's phrase-level conversion to Taiwan usage
// (mainland to Taiwan with phrases) leaves every zh-TW text of the dictionaries as it is. A text the
// character table converts word for word (登錄, 網絡, 打開, 信息) fails here until its area file
// gives its Taiwan form.

const phrases = OpenCC.Converter({ from: 'cn', to: 'twp' });

/** OpenCC's Taiwan form of a text; it keeps 賬 (賬號, 賬單, 到賬) where Taiwan writes 帳. */
const taiwan = (text: string) => phrases(text).replaceAll('賬', '帳');

// Words that Taiwan writes as the texts have them, where the conversion would change them.
const KEPT: Readonly<Record<string, string>> = {
  鏡像: 'the download mirror (鏡像站); the conversion gives 映象, a disk image',
  權限: 'file permissions, as Taiwan’s systems name them; the conversion gives 許可權',
  類型: 'a kind of problem; the conversion gives 型別, a programming language’s data type',
  微信號: 'a WeChat ID: 微信 is the app’s name, not the 信 of 訊息; the conversion gives 微訊號',
  連接埠: 'a network port, as Taiwan names it; the conversion gives 連線埠',
};
const KEPT_WORDS = new RegExp(`(${Object.keys(KEPT).join('|')})`);

/** The Taiwan form of a text, with the kept words left as they are. */
function taiwanForm(text: string): string {
  return text
    .split(KEPT_WORDS)
    .map((part, i) => (i % 2 === 1 ? part : taiwan(part)))
    .join('');
}

/** Every zh-TW text of the dictionaries: each source text as the zh-TW interface shows it. */
function zhTWTexts(): Map<string, string> {
  const sources = new Set([...tables.dictionaries.en.exact.keys(), ...tables.zhTWPhrases.keys()]);
  return new Map([...sources].map((source) => [source, translateText(source, 'zh-TW')]));
}

describe('zh-TW wording', () => {
  const texts = zhTWTexts();

  it('is what the conversion to Taiwan usage leaves unchanged', () => {
    const changed: string[] = [];
    for (const [source, shown] of texts) {
      const expected = taiwanForm(shown);
      if (expected !== shown) changed.push(`${source}\n  shown:  ${shown}\n  Taiwan: ${expected}`);
    }
    expect(changed).toEqual([]);
  });

  it('keeps only words the texts still hold, each one the conversion changes', () => {
    const all = [...texts.values()].join('\n');
    for (const word of Object.keys(KEPT)) {
      expect(all, word).toContain(word);
      expect(taiwan(word), word).not.toBe(word);
    }
  });
});
