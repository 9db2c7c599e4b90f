import * as OpenCC from 'opencc-js/cn2t';
import { describe, expect, it } from 'vitest';
import { blindTexts } from './__fixtures__/blindTexts';
import { againstTheRules, outsideTexts } from './__fixtures__/outsideTexts';
import { readerTexts } from './__fixtures__/readerTexts';
import { supportChatTexts } from './__fixtures__/supportChatTexts';
import { thirdBlindTexts } from './__fixtures__/thirdBlindTexts';
import { weekAndBackingTexts } from './__fixtures__/weekAndBackingTexts';
import { translateText, translateWritten } from './dictionaries';
import { readings, wrongCharacters, type Corpus } from './zhTWCorpusMeasure';
import './zhTWForTests';

// Texts from outside against the corpora written from Taiwan usage, counted by texts with a wrong
// character (髮 for 發, 幹 for 乾) on either path a text from outside takes: the support thread and
// a gateway reply. OpenCC's own conversion is the floor: the page may differ from it only where
// OpenCC's form is not Taiwan's.

const openCC = OpenCC.Converter({ from: 'cn', to: 'twp' });
/** OpenCC's Taiwan form of a text, with 帳 for 賬 as the page writes it. */
const openCCAlone = (text: string) => openCC(text).replaceAll('賬', '帳');

const rows = (corpus: Corpus) =>
  corpus.map(([source, expected]) => {
    const thread = translateWritten(source, 'zh-TW');
    const reply = translateText(source, 'zh-TW');
    const opencc = openCCAlone(source);
    return {
      source,
      thread,
      reply,
      wrong: wrongCharacters(thread, expected) + wrongCharacters(reply, expected) > 0,
      openCCWrong: wrongCharacters(opencc, expected) > 0,
    };
  });

// name, corpus, the most texts with a wrong character it may have (today's count for the older ones)
const CORPORA: readonly (readonly [string, Corpus, number])[] = [
  ['written before the rules were read, second round', readerTexts, Math.floor(readerTexts.length * 0.02)],
  ['written before the rules were read, third round', blindTexts, Math.floor(blindTexts.length * 0.02)],
  ['written before the rules were read, fourth round', thirdBlindTexts, Math.floor(thirdBlindTexts.length * 0.02)],
  ['of weeks and backing, written before the rules for them were read', weekAndBackingTexts, Math.floor(weekAndBackingTexts.length * 0.02)],
  ['written apart from the rules', outsideTexts, 6],
  ['written against the rules', againstTheRules, 1],
  ['of support chat written apart from the rules', supportChatTexts, 1],
];

describe('zh-TW texts from outside against Taiwan usage', () => {
  it.each(CORPORA)('texts %s: few with a wrong character, none worse than OpenCC alone', (name, corpus, most) => {
    const all = rows(corpus);
    const wrong = all.filter((row) => row.wrong);
    if (process.env.ZHTW_SHOW_WRONG) for (const row of wrong) console.log(`WRONG${row.openCCWrong ? '' : ' (OpenCC right)'}: ${row.source} -> ${row.thread} | ${row.reply}`);
    console.log(
      `zh-TW texts from outside ${name}: ${all.length}; with a wrong character ${wrong.length}, ` +
        `OpenCC alone ${all.filter((row) => row.openCCWrong).length}`,
    );
    expect(wrong.length).toBeLessThanOrEqual(most);
    expect(wrong.filter((row) => !row.openCCWrong).map(({ source, thread, reply }) => ({ source, thread, reply }))).toEqual([]);
  }, 60_000);

  it.each([
    ['second', readerTexts],
    ['third', blindTexts],
    ['fourth', thirdBlindTexts],
  ] as const)('reads each text of the %s round the same on both paths, and leaves the Traditional ones as written', (_, corpus) => {
    const all = rows(corpus);
    expect(all.filter((row) => row.thread !== row.reply).map(({ source, thread, reply }) => ({ source, thread, reply }))).toEqual([]);
    const traditional = corpus.filter(([source, expected]) => source === expected);
    expect(traditional.length).toBeGreaterThan(25);
    expect(traditional.filter(([source]) => translateWritten(source, 'zh-TW') !== source)).toEqual([]);
  });

  // Each class of text that longest match or a missing sense once made wrong: a rare word that took
  // a character a commoner reading needs, a character whose neighbours tell its sense, a text
  // OpenCC alone reads right, a surname in a full name, and 对象 and 支持 by what they mean.
  it.each([
    ['请求签名无效', '請求簽名無效'],
    ['本月账单折合人民币约 30 元', '本月帳單折合人民幣約 30 元'],
    ['新版本里这个按钮换了位置', '新版本裡這個按鈕換了位置'],
    ['旧版本里', '舊版本裡'],
    ['我刚冲了一杯奶茶', '我剛沖了一杯奶茶'],
    ['这笔款项已冲正', '這筆款項已沖正'],
    ['地上的水还没干', '地上的水還沒乾'],
    ['我昨天去理了个发', '我昨天去理了個髮'],
    ['昨晚刮了一夜的大风', '昨晚颳了一夜的大風'],
    ['鞋带松了', '鞋帶鬆了'],
    ['听到这个消息他松了口气', '聽到這個{消息|訊息}他鬆了口氣'],
    ['范晓明', '范曉明'],
    ['范晓明，你的快递到了', '范曉明，你的快遞到了'],
    ['本活动的适用对象为新用户', '本活動的適用對象為新{用戶|使用者}'],
    ['我们都支持你', '我們都支持你'],
  ])('%j reads %j on both paths', (source, shown) => {
    expect(readings(shown)).toContain(translateWritten(source, 'zh-TW'));
    expect(readings(shown)).toContain(translateText(source, 'zh-TW'));
  });

  it('reads a long text without a pause in time in proportion to it', () => {
    const started = performance.now();
    // One clause whose characters' senses and names look around them.
    const clause = '我先冲了一杯咖啡和范明说他松了口气'.repeat(10_000);
    expect(translateWritten(clause, 'zh-TW')).toBe('我先沖了一杯咖啡和范明說他鬆了口氣'.repeat(10_000));
    // Well under a second alone; a search over the whole clause for each cue would take minutes.
    expect(performance.now() - started).toBeLessThan(10_000);
  }, 60_000);
});
