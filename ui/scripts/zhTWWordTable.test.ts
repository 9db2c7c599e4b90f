import { CustomConverter } from 'opencc-js/cn2t';
import { describe, expect, it } from 'vitest';
import { charMap, convertWords, rareSenses, wordMap } from '../src/i18n/zhTWWords';
import { contextWords, corpusForm, costGroups, costText, crossingWords, keptWords, listedCost, rareGuards, rareWords, wordCost, wordText } from './zhTWWordTable';

// A small stand-in for OpenCC: longest match over these words, then characters.
const forms: [string, string][] = [
  ['头发', '頭髮'],
  ['理发', '理髮'],
  ['理发店', '理髮店'],
  ['系统', '系統'],
  ['返回', '返回'],
  ['回文', '迴文'],
  ['几分', '幾分'],
  ['几分钟', '幾分鐘'],
  ['分钟', '分鐘'],
  ['分只', '分隻'],
  ['服务器', '伺服器'],
  ['网络', '網路'],
];
const CHARS = '头頭发發统統几幾钟鍾网網络絡务務';
const standIn = CustomConverter([...forms, ...[...CHARS].flatMap((ch, i) => (i % 2 === 0 ? [[ch, CHARS[i + 1]] as [string, string]] : []))]);
const COUNTS: Readonly<Record<string, number>> = { 头发: 100, 理发: 100, 理发店: 50, 系统: 5000, 返回: 5000, 回文: 10, 几分: 2000, 分钟: 3000, 分只: 5 };

describe('the zh-TW word table', () => {
  it('keeps the words whose form the words before it and the characters would not give', () => {
    const kept = keptWords(
      forms.map(([word]) => word),
      new Set(['服务器']),
      (word) => COUNTS[word] ?? 0,
      charMap(CHARS),
      standIn,
    );
    expect(Object.fromEntries(kept)).toEqual({
      // Their characters alone read otherwise: 頭發, 理發, 回文, 分鍾, 分只.
      头发: '頭髮',
      理发: '理髮',
      回文: '迴文',
      分钟: '分鐘',
      分只: '分隻',
      // A Taiwan phrase, however rare in the corpus; 网络 is no such phrase here and the corpus lacks it.
      服务器: '伺服器',
      // Common words read before a rarer kept word that starts inside them (返回文, 几分只) ...
      返回: '返回',
      几分: '幾分',
      // ... and the word the latter would break: 几分 then 钟 would read 幾分鍾.
      几分钟: '幾分鐘',
    });
  });

  it('stores entries by the simplified word and refuses a form with a separator', () => {
    expect(wordText(new Map([['干净', '乾淨'], ['头发', '頭髮']]))).toBe('头发 頭髮|干净 乾淨');
    expect(() => wordText(new Map([['回车', 'Enter 鍵']]))).toThrow(/separator/);
  });

  // OpenCC's longest match reads 十几分钟 as 十几分 and 钟, and a word of its own, 别着, would take
  // 着 from 着急; the corpus reads 十 几分钟 and 别 着急.
  const crossingForms: [string, string][] = [
    ['十几分', '十幾分'],
    ['几分钟', '幾分鐘'],
    ['别着', '彆著'],
  ];
  const crossingChars = charMap('几幾钟鍾别別着著');
  const crossingOpenCC = CustomConverter([...crossingForms, ...[...'几幾钟鍾别別着著'].flatMap((ch, i, all) => (i % 2 === 0 ? [[ch, all[i + 1]] as [string, string]] : []))]);
  const crossingCounts = new Map(Object.entries({ 十: 50_000, 十几分: 5, 几分钟: 800, 钟: 3_000, 十几分钟: 194, 别: 30_000, 着: 180_000, 急: 9_000, 别着: 3, 着急: 1_068, 别着急: 3 }));
  const isWord = (word: string) => crossingForms.some(([one]) => one === word);
  const form = (text: string) =>
    corpusForm(text, isWord, (word) => crossingCounts.get(word) ?? 0, 1e8, (piece) => (piece.length === 1 ? (crossingChars.get(piece) ?? piece) : crossingOpenCC(piece)));

  it('reads a word that is none of OpenCC’s as the corpus does, not by longest match', () => {
    expect(crossingOpenCC('十几分钟')).toBe('十幾分鍾');
    expect(form('十几分钟')).toBe('十幾分鐘');
    expect(form('别着急')).toBe('別著急');
    // One of OpenCC's words keeps OpenCC's form.
    expect(form('别着')).toBe('彆著');
  });

  it('keeps a text where a rare word would take a character from a far commoner one', () => {
    const table = new Map(crossingForms);
    expect(Object.fromEntries(crossingWords(crossingCounts, [], table, crossingChars, form))).toEqual({ 别着急: '別著急' });
    // Where the word after it is no commoner, the rare word stands.
    const even = new Map([...crossingCounts, ['着急', 30]]);
    expect(Object.fromEntries(crossingWords(even, [], table, crossingChars, form))).toEqual({});
  });

  // OpenCC's rare words: 有只 and 系好 take the sense their verb or adjective tells; 刮了 (了 a
  // particle) and 这只 (这 a pronoun) tell none, and 面条 is the corpus's own.
  const rareForms: [string, string][] = [
    ['有只', '有隻'],
    ['系好', '繫好'],
    ['刮了', '颳了'],
    ['这只', '這隻'],
    ['面条', '麵條'],
  ];
  const rareCounts = new Map(Object.entries({ 没有: 5_000, 只要: 5_000, 好像: 3_000, 面条: 200, 好人: 900 }));
  const rareTags = new Map(Object.entries({ 有: 'v', 好: 'a', 了: 'ul', 这: 'r', 只: 'd', 系: 'n', 刮: 'v' }));
  const rareChars = charMap('这這猫貓');
  const rare = rareWords(rareForms.map(([word]) => word), rareCounts, rareTags, new Map(), rareChars, CustomConverter(rareForms));

  it('takes a rare word of OpenCC’s where its other character tells the sense, with the common words it gives way to', () => {
    expect(rare).toEqual({ words: [['有只', '有隻'], ['系好', '繫好']], ending: { 有: '没' }, starting: { 只: '要', 好: '像' } });
  });

  it.each([
    ['我家有只猫', '我家有隻貓'],
    ['没有只要', '没有只要'],
    ['有只要', '有只要'],
    ['系好鞋', '繫好鞋'],
    ['系好像', '系好像'],
    ['系好人', '繫好人'],
  ])('reads %j as %j, a rare word giving way to a common one', (text, shown) => {
    const table = wordMap(rare.words);
    expect(convertWords(text, table, rareChars, new Map(rareSenses(rare, rareChars)))).toBe(shown);
  });

  it('keeps the words a rare word would read otherwise as the corpus reads them', () => {
    const title = { words: [['布政', '佈政']] as [string, string][], ending: {}, starting: {} };
    const form = (text: string) => (text === '布政使' ? '布政使' : text);
    expect(Object.fromEntries(rareGuards(title, ['布政使', '布政', '宣布'], new Map(), new Map(), form))).toEqual({ 布政使: '布政使' });
  });
});


describe('the word costs of the likeliest reading', () => {
  it('takes the common words that overlap a word of the table, and common characters alone', () => {
    const counts = new Map([
      ['请求', 5000],
      ['签名', 3000],
      ['版本', 4000],
      ['求签', 40],
      ['系统', 9000],
      ['请', 8000],
      ['罕见', 20],
    ]);
    // 请求 ends with the 求 that starts 求签, 签名 starts with its 签; 系统 touches none; 求签 is the table's own.
    expect([...contextWords(['求签', '本里'], counts, 1000)].sort()).toEqual(['版本', '签名', '请', '请求'].sort());
  });

  it('weighs a word as jieba does, and a word the corpus lacks a step under its own pieces', () => {
    expect(wordCost(1, 1000)).toBe(Math.round(Math.log(1000) * 2));
    expect(wordCost(1000, 1000)).toBe(0);
    const cost = (piece: string) => ({ 范: 20, 先生: 12 })[piece];
    // 范先生 reads as 范 and 先生 (32) otherwise; 范范 as two characters alone.
    expect(listedCost('范先生', cost, 36)).toBe(31);
    expect(listedCost('范范', cost, 36)).toBe(35);
    expect(listedCost('某某某', () => undefined, 36)).toBe(35);
  });

  it('stores one cost character a word, and common words by cost', () => {
    const cost = (word: string) => word.length * 10;
    expect(costText(['请求', '请'], cost)).toBe(String.fromCharCode(0x30 + 20, 0x30 + 10));
    expect(costGroups(['签名', '请求', '请'], cost)).toEqual({ 10: '请', 20: '签名|请求' });
  });
});
