// The simplified-to-traditional character table of the zh-TW interface, made at build time from
// OpenCC's data as the npm package opencc-js ships it. The zh-TW interface converts through it every
// text that its phrase table does not hold, the gateway's texts above all, so it covers the common
// characters of any Chinese text, not only those of the interface's own sources.
//
// How the list is chosen:
// 1. Candidates: the one-character keys of OpenCC's character data (STCharacters, simplified to
//    traditional), of Taiwan's variant forms (TWVariants: 着 to 著, 污 to 汙, and older traditional
//    forms such as 爲 to 為) and of Taiwan's one-character words (TWPhrases: 硅 to 矽).
// 2. Each candidate's traditional form is what OpenCC's conversion to Taiwan usage (from "cn" to
//    "twp") makes of the character alone. opencc-js keeps one form per character: OpenCC's first
//    form, the usual one (发 becomes 發, never 髮). A character whose first form is itself (系, 才,
//    布: 係 and 繫 are the other readings) is no key of the data at all and stays as it is. Two forms
//    are this interface's own: 周 always names a week here (周一, 本周), which Taiwan writes 週, and
//    Taiwan writes 帳 for 账 (帳號, 帳單) where OpenCC gives 賬, and 簽 for 签 alone (再签, 签一下:
//    signing) where OpenCC gives 籤, a lot drawn or a tag, which its words keep (抽签, 标签).
// 3. A candidate has one traditional form when that form is a single character other than itself,
//    both of the Basic Multilingual Plane (a form outside it, such as 𠗣, would break the table's
//    indexing by position). That leaves 2,752 characters.
// 4. Most common first: by the character's frequency in the corpus behind jieba's dictionary (the
//    npm package @node-rs/jieba ships it as dict.txt, one word and its count a line): the sum of the
//    counts of the words that hold the character, once per occurrence. Characters of equal
//    frequency (mostly those that no word of it holds) go by code point, so Unicode's later
//    additions come last.
// 5. The first 2,744 are kept; the eight cut are rare variants and chemical elements absent from the
//    corpus (鿔, 麪, 齶 and the like).
//
// The build serves the table as the module "virtual:oxtaven-zh-tw-chars", whose default export is
// one text of 5,488 characters: each even position a simplified character, the next its traditional
// form, ordered by the simplified character's code point.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import * as OpenCC from 'opencc-js/cn2t';
import STCharacters from 'opencc-js/dict/STCharacters';
import TWPhrases from 'opencc-js/dict/TWPhrases';
import TWVariants from 'opencc-js/dict/TWVariants';
import type { Plugin } from 'vite';

export const VIRTUAL_ID = 'virtual:oxtaven-zh-tw-chars';
const RESOLVED_ID = `\0${VIRTUAL_ID}`;

/** How many pairs the table holds. */
export const TABLE_SIZE = 2744;

/** This interface's own forms, where OpenCC's differs or it has none. */
const OWN_FORMS: Readonly<Record<string, string>> = { 余: '余', 账: '帳', 签: '簽', 钟: '鐘' };

const taiwan = OpenCC.Converter({ from: 'cn', to: 'twp' });

/** The one-character keys of an opencc-js dictionary text ("a b|c d"). */
function oneCharacterKeys(dictionary: string): string[] {
  return dictionary
    .split('|')
    .map((entry) => entry.split(' ')[0])
    .filter((key) => key.length === 1);
}

/**
 * The Taiwan form of one character of the Basic Multilingual Plane: one other such character, or
 * undefined when the character stays as it is or has no single form.
 */
export function traditionalForm(ch: string): string | undefined {
  if (ch.length !== 1) return undefined;
  const form = OWN_FORMS[ch] ?? taiwan(ch);
  return form !== ch && form.length === 1 ? form : undefined;
}

/** Every candidate of the table with its Taiwan form, in no particular order. */
export function candidatePairs(): Map<string, string> {
  const pairs = new Map<string, string>();
  const keys = [STCharacters, TWVariants, TWPhrases].flatMap(oneCharacterKeys).concat(Object.keys(OWN_FORMS));
  for (const ch of keys) {
    const form = traditionalForm(ch);
    if (form !== undefined) pairs.set(ch, form);
  }
  return pairs;
}

/** Character frequencies from a word list of lines "word count [tag]". */
export function characterFrequencies(wordList: string): Map<string, number> {
  const counts = new Map<string, number>();
  for (const line of wordList.split('\n')) {
    const [word, count] = line.split(' ');
    const n = Number(count);
    if (!word || !Number.isFinite(n)) continue;
    for (const ch of word) counts.set(ch, (counts.get(ch) ?? 0) + n);
  }
  return counts;
}

/** jieba's word list as @node-rs/jieba ships it. */
export function jiebaWordList(): string {
  const require = createRequire(import.meta.url);
  return readFileSync(path.join(path.dirname(require.resolve('@node-rs/jieba/package.json')), 'dict.txt'), 'utf8');
}

/**
 * The table text: the `size` most frequent candidates (ties by code point), stored as pairs ordered
 * by the simplified character's code point.
 */
export function charTable(
  candidates: ReadonlyMap<string, string> = candidatePairs(),
  frequencies: ReadonlyMap<string, number> = characterFrequencies(jiebaWordList()),
  size: number = TABLE_SIZE,
): string {
  const byCodePoint = (a: string, b: string) => a.codePointAt(0)! - b.codePointAt(0)!;
  const chosen = [...candidates.keys()]
    .sort((a, b) => (frequencies.get(b) ?? 0) - (frequencies.get(a) ?? 0) || byCodePoint(a, b))
    .slice(0, size)
    .sort(byCodePoint);
  return chosen.map((ch) => ch + candidates.get(ch)!).join('');
}

/** The build's provider of the virtual module. */
export function zhTWCharTablePlugin(): Plugin {
  let table: string | undefined;
  return {
    name: 'oxtaven-zh-tw-chars',
    resolveId: (id) => (id === VIRTUAL_ID ? RESOLVED_ID : undefined),
    load(id) {
      if (id !== RESOLVED_ID) return undefined;
      table ??= charTable();
      return `export default ${JSON.stringify(table)};`;
    },
  };
}
