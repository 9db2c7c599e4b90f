// The likeliest reading of a text from outside for the zh-TW conversion: the split into words
// whose costs add up least, and the senses and names that a character alone takes from around it.
import { senseFits, type Senses, type WordMap } from './zhTWWords';

/** A stored word cost is one character: this code point plus the cost. */
export const COST_ZERO = 0x30;

/**
 * What a text's likeliest reading weighs its words by: each word's cost (the negative logarithm of
 * its share of a corpus, see ui/scripts/zhTWWordTable.ts), the longest word by first character,
 * and the cost of a character alone or of a word the corpus lacks (`unknown`).
 */
export interface WordCosts {
  cost: Map<string, number>;
  longest: Map<string, number>;
  unknown: number;
}

/**
 * The costs of stored words: lists of words each with its text of costs (one character a word, in
 * the list's order), and common words grouped by cost ("|" between).
 */
export function wordCosts(lists: Iterable<readonly [words: readonly string[], costs: string]>, groups: Readonly<Record<string, string>>, unknown: number): WordCosts {
  const costs: WordCosts = { cost: new Map(), longest: new Map(), unknown };
  const add = (word: string, cost: number) => {
    if (!(cost >= 0)) return;
    costs.cost.set(word, cost);
    costs.longest.set(word[0], Math.max(costs.longest.get(word[0]) ?? 0, word.length));
  };
  for (const [words, text] of lists) words.forEach((word, i) => add(word, text.charCodeAt(i) - COST_ZERO));
  for (const [cost, words] of Object.entries(groups)) for (const word of words.split('|')) add(word, Number(cost));
  return costs;
}

/**
 * The likeliest reading of `text` from `from` to `to`: the split into words of `table` and `costs`
 * and single characters whose costs add up least, each word of `table` costing what `costs` says
 * (the unknown cost when it says nothing) and each other word of `costs` read through the character
 * table. A rare word so never takes a character that a commoner reading needs: 请求签名 is 请求 and
 * 签名, not 请, 求签 and 名. Dynamic programming from the end: each place tries at most as many
 * lengths as the longest word that starts with its character. A word with `senses` takes the form
 * of the first that fits where it stands; a sense that writes only the word's first characters
 * leaves the rest to the likeliest reading from there.
 */
export function convertLikeliest(
  text: string,
  table: WordMap,
  costs: WordCosts,
  chars: ReadonlyMap<string, string>,
  senses?: Senses,
  from = 0,
  to = text.length,
  names?: Names,
): string {
  const size = to - from;
  const best = new Float64Array(size + 1);
  const step = new Int32Array(size + 1);
  for (let i = to - 1; i >= from; i -= 1) {
    let least = (costs.cost.get(text[i]) ?? costs.unknown) + best[i + 1 - from];
    let length = 1;
    const most = Math.min(Math.max(table.longest.get(text[i]) ?? 0, costs.longest.get(text[i]) ?? 0), to - i);
    for (let n = 2; n <= most; n += 1) {
      const word = text.slice(i, i + n);
      const cost = costs.cost.get(word) ?? (table.words.has(word) ? costs.unknown : undefined);
      if (cost === undefined) continue;
      const total = cost + best[i + n - from];
      // Of two readings that cost the same, the one with the longer first word, as longest match reads it.
      if (total <= least) {
        least = total;
        length = n;
      }
    }
    best[i - from] = least;
    step[i - from] = length;
  }
  const clause = [from, to] as const;
  // A word that reads the surname at `at` as another word (范围, 于是), not one that keeps it a name (于丹).
  const otherWord = (word: string, at: number) => {
    if (!costs.cost.has(word) && !table.words.has(word)) return false;
    const form = table.words.get(word) ?? chars.get(word[at]) ?? word[at];
    return (form.length === word.length ? form[at] : form) !== names?.surnames.get(word[at]);
  };
  const named = names ? namedAt(text, from, to, names, otherWord) : new Map<number, string>();
  let out = '';
  // Where the word before ends when it is a word of its own: a cue never reaches into it (果 of 如果 for 果干 in 如果干不完).
  let since = from;
  for (let i = from; i < to; ) {
    const word = text.slice(i, i + step[i - from]);
    const sense = senses?.get(word)?.find((one) => senseFits(one, text, i, i + word.length, clause));
    const form = sense?.form ?? (word.length > 1 ? table.words.get(word) : (overlapping(text, i, since, to, table, costs, chars, senses) ?? table.words.get(word)));
    const length = sense?.length ?? word.length;
    const shown = form ?? [...word].map((ch) => chars.get(ch) ?? ch).join('');
    // A name's surname keeps its place in the word that holds it (范志强先生, 于静是).
    out += shown.length === length ? [...shown].map((ch, k) => named.get(i + k) ?? ch).join('') : shown;
    since = length > 1 ? i + length : since;
    i += length;
  }
  return out;
}

/**
 * The form of the character at `at`, which the likeliest reading leaves alone, that a word of
 * `table` around it gives: the word is a cue to the character's sense even where its other
 * characters belong to a commoner word (卷 of 卷起 in 卷起来, read 卷 and 起来; 松 of 松口 in
 * 松口气). Only a word whose form differs from its characters' at that character alone counts
 * (not 套餐 as 方案), the commonest first.
 */
function overlapping(
  text: string,
  at: number,
  from: number,
  to: number,
  table: WordMap,
  costs: WordCosts,
  chars: ReadonlyMap<string, string>,
  senses: Senses | undefined,
): string | undefined {
  let found: string | undefined;
  let least = Infinity;
  for (let start = Math.max(from, at - LONGEST_CUE + 1); start <= at; start += 1) {
    const most = Math.min(table.longest.get(text[start]) ?? 0, to - start);
    for (let n = Math.max(2, at - start + 1); n <= most; n += 1) {
      const word = text.slice(start, start + n);
      const form = table.words.get(word);
      if (form === undefined || form.length !== n) continue;
      let differs = 0;
      for (let k = 0; k < n; k += 1) if (form[k] !== (chars.get(word[k]) ?? word[k])) differs += k === at - start ? 1 : 2;
      // A word whose own sense is in doubt (天干 in 今天干了), one the corpus lacks, or one that keeps
      // the character as written (the name 格里 in 价格里) tells nothing.
      const cost = costs.cost.get(word);
      if (cost === undefined || senses?.has(word) || form[at - start] === text[at]) continue;
      if (differs === 1 && cost < least) {
        least = cost;
        found = form[at - start];
      }
    }
  }
  return found;
}

/** How far back a word around a character alone is looked for. */
const LONGEST_CUE = 4;

/**
 * Where a surname stands in a person's full name (范志强先生, 技术主管范伟，, 范明和于静是): the
 * surname, one or two given characters, then a title or a pause or a word that follows a name;
 * the name starts a clause or follows a word that comes before one. Not where the surname and what
 * follows it, or what comes before it and the surname, are a word of their own (范围, 于是, 由于).
 */
export interface Names {
  surnames: ReadonlyMap<string, string>;
  before: readonly string[];
  after: readonly string[];
  /**
   * What names a three-character name beyond doubt (先生, 同学, 您好): before it, a rare word at the
   * name's start is the name (谷雨晴您好, not the solar term 谷雨).
   */
  called?: readonly string[];
  /** What may follow a three-character name only (范丽娟的订单), where a two-character one is as often a word (钟楼的). */
  afterFull?: readonly string[];
}

/** Characters no given name is read with: pronouns and words that carry a clause on (于是, 于我的). */
const NOT_GIVEN = /[我你您他她它们此是这那其今的]/;

/** What names a surname alone (姓涂, not 百姓). */
const SURNAME_OF = '姓';

function namedAt(
  text: string,
  from: number,
  to: number,
  { surnames, before, after, called = [], afterFull = [] }: Names,
  isWord: (word: string, at: number) => boolean,
): Map<number, string> {
  const found = new Map<number, string>();
  for (let i = from; i < to; i += 1) {
    const form = surnames.get(text[i]);
    if (form === undefined) continue;
    if (text.endsWith(SURNAME_OF, i) && !isWord(text.slice(i - 2, i), 0)) {
      found.set(i, form);
      continue;
    }
    if (!(i === from || before.some((word) => text.endsWith(word, i)))) continue;
    if (isWord(text.slice(i - 1, i + 1), 1) || isWord(text.slice(i - 2, i + 1), 2)) continue;
    const given = [1, 2].find((n) => {
      const name = text.slice(i, i + 1 + n);
      if (i + 1 + n > to || !/^[\u3400-\u9fff]+$/.test(name.slice(1)) || NOT_GIVEN.test(name.slice(1))) return false;
      const sure = n === 2 && called.some((word) => text.startsWith(word, i + 1 + n));
      for (let k = 2; k <= name.length; k += 1) if (isWord(name.slice(0, k), 0) && !sure) return false;
      const follows = (word: string) => text.startsWith(word, i + 1 + n);
      return sure || after.some(follows) || (n === 2 && afterFull.some(follows)) || i + 1 + n === to;
    });
    if (given !== undefined) found.set(i, form);
  }
  return found;
}
