import { describe, expect, it } from 'vitest';
import { charTable, characterFrequencies, traditionalForm } from './zhTWCharTable';

describe('the zh-TW character table', () => {
  it('keeps the most frequent characters, ties by code point, and stores them by code point', () => {
    const candidates = new Map([
      ['龙', '龍'],
      ['发', '發'],
      ['订', '訂'],
      ['鿔', '鎶'],
      ['㐷', '傌'],
    ]);
    const frequencies = characterFrequencies('发现 30 v\n订单 5 n\n龙 5 n\n出发 2 v\nbroken line\n');
    expect(frequencies.get('发')).toBe(32);
    // 发 32, then 订 and 龙 at 5 by code point, then 㐷 before 鿔 (neither is in the list).
    expect(charTable(candidates, frequencies, 4)).toBe('㐷傌发發订訂龙龍');
    expect(charTable(candidates, frequencies, 2)).toBe('发發订訂');
  });

  it.each([
    ['发', '發'],
    ['着', '著'],
    ['硅', '矽'],
    // Surnames as well as words: 余 of 余先生, 周 of 客服小周; 余额 and 本周 are words of the word table.
    ['周', undefined],
    ['余', undefined],
    ['账', '帳'],
    ['系', undefined],
    ['a', undefined],
    ['㓆', undefined],
  ])('writes %s in Taiwan as %s', (ch, form) => {
    expect(traditionalForm(ch)).toBe(form);
  });
});
