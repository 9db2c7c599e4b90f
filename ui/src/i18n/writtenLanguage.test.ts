import { describe, expect, it } from 'vitest';
import { translateWritten } from './dictionaries';
import { SCRIPT_PAIRS, writtenLanguage } from './writtenLanguage';
import './zhTWForTests';
import { charPairs } from './zhTWTables';

describe('the language of a text people wrote', () => {
  it.each([
    ['请在 Codex 里新建一个会话', 'ja', 'zh-Hans'],
    ['請在 Codex 裡新建一個對話', 'ja', 'zh-Hant'],
    // Few telling characters: the side with more of them wins, and a text with none reads as Simplified.
    ['好的，谢谢', 'ko', 'zh-Hans'],
    ['好的', 'en', 'zh-Hans'],
    ['於是我們說好了', 'zh-CN', 'zh-Hant'],
    // The zh-TW interface shows what people wrote converted to Traditional.
    ['请在 Codex 里新建一个会话', 'zh-TW', 'zh-Hant'],
    ['ログインできません', 'zh-CN', 'ja'],
    ['설정을 확인해 주세요', 'zh-TW', 'ko'],
    ['Thanks, it works now', 'ja', undefined],
    ['', 'ja', undefined],
  ] as const)('%j in %s is %s', (text, shown, lang) => {
    expect(writtenLanguage(text, shown)).toBe(lang);
  });

  it('tells the scripts by pairs the zh-TW conversion writes as such', () => {
    const table = new Map(SCRIPT_PAIRS.map(([simplified]) => [simplified, charPairs[charPairs.indexOf(simplified) + 1]]));
    expect(SCRIPT_PAIRS.filter(([simplified, traditional]) => table.get(simplified) !== traditional)).toEqual([]);
    // Each Traditional form is what a Simplified text shows in zh-TW.
    const text = SCRIPT_PAIRS.map(([simplified]) => simplified).join('');
    expect(translateWritten(text, 'zh-TW')).not.toMatch(new RegExp(`[${text}]`));
  });
});
