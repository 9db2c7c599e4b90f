// Reading a text into words for the zh-TW conversion: the stored tables, longest match, and the
// senses of words whose neighbours tell which form they take.

/**
 * The lookup map of a stored character table: one text in which each even position holds a
 * simplified character and the next its traditional form.
 */
export function charMap(pairs: string): Map<string, string> {
  const map = new Map<string, string>();
  for (let i = 0; i + 1 < pairs.length; i += 2) map.set(pairs[i], pairs[i + 1]);
  return map;
}

/** Words found by longest match: each word's form, and for each first character the length of the longest word it starts. */
export interface WordMap {
  words: Map<string, string>;
  longest: Map<string, number>;
}

export function wordMap(entries: Iterable<readonly [string, string]>): WordMap {
  const table: WordMap = { words: new Map(), longest: new Map() };
  for (const [word, form] of entries) {
    if (word === '') continue;
    table.words.set(word, form);
    table.longest.set(word[0], Math.max(table.longest.get(word[0]) ?? 0, word.length));
  }
  return table;
}

/** The entries of a stored word table: "simplified traditional", separated by "|". */
export function wordEntries(stored: string): [string, string][] {
  if (stored === '') return [];
  return stored.split('|').map((entry) => {
    const space = entry.indexOf(' ');
    return [entry.slice(0, space), entry.slice(space + 1)];
  });
}

/** The longest word of `table` that `text` holds at `at`, ending by `end`, or undefined. A few map lookups, no expression. */
export function wordAt(text: string, at: number, table: WordMap, end = text.length): string | undefined {
  const most = table.longest.get(text[at]);
  if (most === undefined) return undefined;
  for (let n = Math.min(most, end - at); n > 0; n -= 1) {
    const word = text.slice(at, at + n);
    if (table.words.has(word)) return word;
  }
  return undefined;
}

/**
 * A reading of a word that the text around it calls for: `form` stands for the word's first
 * `length` characters (all of them when absent), where the source text just before the word ends
 * with one of `preceded` and the text right after it starts with one of `followed` (either may be
 * absent; a sense with neither always fits).
 */
export interface Sense {
  form: string;
  length?: number;
  preceded?: readonly string[];
  followed?: readonly string[];
  /** Words of which the clause around the word holds one near it (咖啡 in 咖啡我自己冲就行), besides the other cues. */
  within?: readonly string[];
  /** Words of which the clause around the word holds none near it (胡子 for the 刮 of wind). */
  without?: readonly string[];
}

/** In a sense's `followed`, alone or after a text: the end of the clause (衣服有点干 before a comma or at the end, 支持你$). */
export const END = '$';

/** The senses of the words that have more than one, each word's tried in order. */
export type Senses = ReadonlyMap<string, readonly Sense[]>;

export const senseFits = (sense: Sense, text: string, at: number, end: number, clause: readonly [number, number] = [0, text.length]) =>
  (!sense.preceded || sense.preceded.some((before) => text.endsWith(before, at))) &&
  (!sense.followed || sense.followed.some((after) => followedBy(text, after, end, clause[1]))) &&
  (!sense.within || sense.within.some((word) => near(text, word, at, end, clause))) &&
  (!sense.without || !sense.without.some((word) => near(text, word, at, end, clause)));

/** Whether `after` follows at `end`: a text, or a text and then the clause's end where it ends in END (你$). */
const followedBy = (text: string, after: string, end: number, clauseEnd: number) =>
  after.endsWith(END) ? text.startsWith(after.slice(0, -END.length), end) && end + after.length - END.length === clauseEnd : text.startsWith(after, end);

/** How far from a word its clause is searched for a cue, so that a long text without a pause costs no more per word. */
const NEAR = 16;

/** Whether the clause holds `word` within NEAR characters of the word at `at` to `end`. */
const near = (text: string, word: string, at: number, end: number, [from, to]: readonly [number, number]) => {
  const start = Math.max(from, at - NEAR - word.length);
  return text.slice(start, Math.min(to, end + NEAR + word.length)).includes(word);
};

/**
 * `text` from `from` to `to` through `table`'s words, longest match first, and character by
 * character through `chars` between them. A word with `senses` takes the form of the first that
 * fits where it stands, the text around the part included (客服小于 before a comma).
 */
export function convertWords(
  text: string,
  table: WordMap,
  chars: ReadonlyMap<string, string>,
  senses?: Senses,
  from = 0,
  to = text.length,
): string {
  let out = '';
  for (let i = from; i < to; ) {
    const word = wordAt(text, i, table, to);
    if (word !== undefined) {
      const sense = senses?.get(word)?.find((one) => senseFits(one, text, i, i + word.length));
      out += sense ? sense.form : table.words.get(word)!;
      i += sense?.length ?? word.length;
    } else {
      out += chars.get(text[i]) ?? text[i];
      i += 1;
    }
  }
  return out;
}

/**
 * OpenCC's rare words (see ui/scripts/zhTWWordTable.ts): each word with its form, and by character
 * what comes before it in the common words that end with it (`ending`) and after it in those that
 * start with it (`starting`), "|" between.
 */
export interface RareWords {
  words: [string, string][];
  ending: Readonly<Record<string, string>>;
  starting: Readonly<Record<string, string>>;
}

/**
 * The senses of rare words: such a word gives way where a common word ends with its first character
 * or starts with its last, its first character read alone and reading going on from the next.
 */
export function rareSenses({ words, ending, starting }: RareWords, chars: ReadonlyMap<string, string>): [string, Sense[]][] {
  const edges = (text: string | undefined) => (text ? text.split('|') : []);
  return words.map(([word]) => {
    const first = chars.get(word[0]) ?? word[0];
    return [word, [{ form: first, length: 1, preceded: edges(ending[word[0]]) }, { form: first, length: 1, followed: edges(starting[word[1]]) }]];
  });
}
