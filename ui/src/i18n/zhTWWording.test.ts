import { describe, expect, it } from 'vitest';
import { tables, translateText } from './dictionaries';
import './zhTWForTests';
import { patternText, taiwanForm, wordList, WORDS } from './zhTWWording';

// The zh-TW interface reads as Taiwan writes it: each zh-CN source text, converted by OpenCC from
// mainland to Taiwan usage with phrases, is what the zh-TW interface shows, but for the interface's
// own words. Converting the source, not the zh-TW text, is what catches a wrong character: 復制 and
// 重復 are traditional characters that no conversion of a traditional text would touch again.

/** Every zh-CN source text of the dictionaries with the text the zh-TW interface shows. */
function zhTWTexts(): Map<string, string> {
  const sources = new Set([...tables.dictionaries.en.exact.keys(), ...tables.zhTWPhrases.keys()]);
  return new Map([...sources].map((source) => [source, translateText(source, 'zh-TW')]));
}

/** Every pattern's text with the zh-TW form of its fixed part, as the zh-TW interface fills it in. */
function zhTWPatternTexts(): Map<string, string> {
  return new Map(
    tables.zhTWPatterns.map(({ source, template }) => {
      const text = patternText(source);
      return [text, template ?? translateText(text, 'zh-TW')];
    }),
  );
}

describe('zh-TW wording', () => {
  const texts = zhTWTexts();

  it.each([
    ['texts', texts],
    ['patterns', zhTWPatternTexts()],
  ])('%s: each is its source converted to Taiwan usage', (_, shown) => {
    const changed: string[] = [];
    for (const [source, text] of shown) {
      const expected = taiwanForm(source);
      if (expected !== text) changed.push(`${source}\n  shown:  ${text}\n  Taiwan: ${expected}`);
    }
    expect(changed).toEqual([]);
  });

  it('lists only words that change a text the sources still hold', () => {
    const sources = [...texts.keys(), ...tables.zhTWPatterns.map(({ source }) => patternText(source))];
    const unused = Object.keys(WORDS).filter((word) => {
      const without = wordList(Object.keys(WORDS).filter((other) => other !== word));
      return !sources.some((source) => source.includes(word) && taiwanForm(source) !== taiwanForm(source, without));
    });
    expect(unused).toEqual([]);
  });

  it('reads a pattern as the text it matches', () => {
    expect(patternText(/^额度不足，仅剩 ([\d,]+) 次$/)).toBe('额度不足，仅剩 {1} 次');
    expect(patternText(/^([\d,]+) ?次额度$/)).toBe('{1} 次额度');
    expect(patternText(/^更新连接失败 \(curl ([^()]+(?:\([^()]*\))?)\): (.+)$/)).toBe('更新连接失败 (curl {1}): {2}');
    expect(patternText(/^回车发送 · Shift\+回车换行 · (\d+)\/2000$/)).toBe('回车发送 · Shift+回车换行 · {1}/2000');
  });
});
