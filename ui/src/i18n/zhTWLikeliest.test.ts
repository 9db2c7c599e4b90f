import { describe, expect, it } from 'vitest';
import { convertLikeliest, COST_ZERO, wordCosts, type Names } from './zhTWLikeliest';
import { charMap, wordMap } from './zhTWWords';

// A small stand-in for the zh-TW tables: words with their forms, common words and characters with
// their costs (the smaller, the commoner), and the character table.
const table = wordMap([
  ['求签', '求籤'],
  ['卷起', '捲起'],
  ['格里', '格里'],
  ['头发', '頭髮'],
  ['范围', '範圍'],
  ['于是', '於是'],
  ['版本', '版本'],
  ['谷雨', '穀雨'],
  ['果干', '果乾'],
]);
const chars = charMap('签簽发發卷卷里裡范範于於头頭谷穀干幹');
const costs = wordCosts([[['求签', '卷起', '格里', '头发', '范围', '于是', '谷雨', '果干'], [26, 24, 22, 18, 16, 12, 30, 28].map((n) => String.fromCharCode(COST_ZERO + n)).join('')]], { 10: '请求|签名|起来|价格', 12: '版本', 8: '来|名|如果' }, 36);
const names: Names = {
  surnames: new Map([['范', '范'], ['于', '于'], ['谷', '谷']]),
  before: ['主管', '和'],
  after: ['先生', '，', '和', '是'],
  called: ['先生', '您好'],
  afterFull: ['的'],
};
const read = (text: string) => convertLikeliest(text, table, costs, chars, undefined, 0, text.length, names);

describe('the likeliest reading of a text from outside', () => {
  it.each([
    // A rare word gives way where its characters make commoner words: 请求 and 签名, not 求签.
    ['请求签名', '请求簽名'],
    ['去求签', '去求籤'],
    // A character alone takes its sense from a word around it that a commoner word split (卷 of 卷起 in 卷起来)...
    ['卷起来', '捲起来'],
    // ...but not from a word that keeps it as written, a name (格里 in 价格里), nor from one that
    // reaches into the word before it (果干 in 如果干).
    ['价格里', '价格裡'],
    ['如果干', '如果幹'],
    ['洗头发', '洗頭髮'],
    // A surname in a full name keeps its form; the words it starts or ends stay words.
    ['范志强先生', '范志强先生'],
    ['主管范伟，', '主管范伟，'],
    ['范明和于静是', '范明和于静是'],
    ['范围很大', '範圍很大'],
    ['于是和他', '於是和他'],
    // A title or a greeting names a full name even where its first characters are a rare word;
    // 的 follows a full name, not a surname and one character, which is as often a word.
    ['谷雨晴您好', '谷雨晴您好'],
    ['谷雨那天', '穀雨那天'],
    ['范丽娟的', '范丽娟的'],
    ['范丽的', '範丽的'],
    // A surname after 姓 is one; a pronoun is no given name.
    ['我姓范', '我姓范'],
    ['于我的', '於我的'],
  ])('%j reads %j', (text, shown) => expect(read(text)).toBe(shown));

  it('stores a cost as one character, and takes common words by cost', () => {
    expect(costs.cost.get('求签')).toBe(26);
    expect(costs.cost.get('请求')).toBe(10);
    expect(costs.cost.get('来')).toBe(8);
    expect(costs.longest.get('请')).toBe(2);
    expect(costs.unknown).toBe(36);
  });
});
