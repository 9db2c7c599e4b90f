import { isSingular, PLACEHOLDER } from './plural';
import { isGeneralSplitter, type Dictionary, type Language, type TranslationTables } from './tables';

/** Texts without an ideograph are never translated; one test rejects them. */
const IDEOGRAPH = /[\u3400-\u9fff]/;

// Captures are translated again through the dictionary. A text the gateway supplies (a support
// message, say) can hold thousands of semicolons, each one more level of the general splitter; past
// this depth the remaining part stays as it is instead of exhausting the stack.
const MAX_DEPTH = 24;

export type TranslateText = (text: string, language: Language) => string;

/** Splits a text into its leading white space, its normalised core and its trailing white space. */
function split(text: string): [lead: string, core: string, trail: string] {
  const lead = /^\s*/.exec(text)![0];
  if (lead.length === text.length) return [text, '', ''];
  const trail = /\s*$/.exec(text)![0];
  return [lead, text.slice(lead.length, text.length - trail.length).replace(/\s+/g, ' '), trail];
}

/** What one language looks a text up in: exact texts, then patterns, then its own fallback. */
interface Lookup {
  /** The language whose plural rules pick a count's word. */
  language: Language;
  exact: ReadonlyMap<string, string>;
  patterns: readonly { source: RegExp; template: string | undefined }[];
  /** The interface's own text that no exact text holds: the fixed text of a match without a template. */
  own: (core: string) => string;
  /** A core that no exact text holds and no pattern matches: a text from outside. */
  otherwise: (core: string) => string;
  /**
   * Whether a text from outside is read whole: a text that stays as written (already in the
   * language's script) whatever patterns match it, and a text that the general splitters alone
   * break, none of whose parts the interface knows, converted in one piece.
   */
  whole?: { asWritten: (core: string) => boolean };
}

/** The zh-TW conversions, once their tables have loaded. */
export interface ZhTWConversion {
  /** The interface's own texts, with its own word choices. */
  own: (text: string) => string;
  /** Texts from outside: gateway replies, support messages, a native failure's detail. */
  outside: (text: string) => string;
  /** Whether a text from outside is already in Traditional characters, judged on the whole text. */
  traditional: (text: string) => boolean;
}

/**
 * The translator's pure function over one set of tables: a text in `language`, with its outer white
 * space kept. A text whose translation equals its core comes back untouched.
 *
 * zh-TW reads the same way as the dictionaries: its phrase table, then the patterns, then the
 * conversion `zhTW` gives (word by word, see createZhTWConversion): an interface text of the
 * dictionaries with the interface's own words, any other text as a text from outside. A text with
 * a count, an address or a size takes its fixed text's Taiwan form from the pattern's zh-TW
 * template, or converts it as the interface's own where the pattern has none, and its captures are
 * converted in turn, so that a phrase inside one reads as it does on its own. Until the zh-TW tables
 * have loaded (`zhTW` gives undefined), a text no phrase holds stays as it is.
 */
export function createTranslateText(tables: TranslationTables, zhTW: () => ZhTWConversion | undefined): TranslateText {
  const known = (core: string, table: Lookup) => table.exact.has(core) || tables.dictionaries.en.exact.has(core);

  // Whether `text` is from outside as a whole: the interface knows neither it nor any part of it
  // that a pattern of its own would find, only the general splitters break it.
  const fromOutside = (text: string, table: Lookup, depth: number): boolean => {
    const core = split(text)[1];
    if (!IDEOGRAPH.test(core)) return true;
    if (known(core, table)) return false;
    if (depth >= MAX_DEPTH) return true;
    const found = table.patterns.find(({ source }) => source.test(core));
    if (!found) return true;
    if (!isGeneralSplitter(found.source)) return false;
    return found.source.exec(core)!.slice(1).every((part) => part === undefined || fromOutside(part, table, depth + 1));
  };

  const lookup = (core: string, table: Lookup, depth: number): string => {
    const exact = table.exact.get(core);
    if (exact !== undefined) return exact;
    if (tables.dictionaries.en.exact.has(core)) return table.own(core);
    // Judged on the whole text before any pattern breaks it: 客服小于：您的退款已經處理好了 holds a
    // part (客服小于) with no character that tells.
    if (table.whole?.asWritten(core)) return core;
    if (depth >= MAX_DEPTH) return table.otherwise(core);
    for (const { source, template } of table.patterns) {
      const match = source.exec(core);
      if (!match) continue;
      // A name before a colon is read with what follows it (于总：好的), as the support thread reads it.
      if (table.whole && isGeneralSplitter(source) && match.slice(1).every((part) => part === undefined || fromOutside(part, table, depth + 1))) {
        return table.otherwise(core);
      }
      if (template === undefined) return inPlace(core, match, table, depth);
      return template.replace(PLACEHOLDER, (_, n: string, one: string | undefined, other: string | undefined) => {
        const capture = match[Number(n)] ?? '';
        if (one === undefined || other === undefined) return translateWith(capture, table, depth + 1);
        return isSingular(capture, table.language) ? one : other;
      });
    }
    return table.otherwise(core);
  };

  // The match's own text: the fixed parts through the fallback, each capture translated in turn.
  // The expression carries the "d" flag, which gives each capture's place.
  const inPlace = (core: string, match: RegExpExecArray, table: Lookup, depth: number): string => {
    const places = match.indices;
    if (!places) return table.own(core);
    let out = '';
    let at = 0;
    for (let n = 1; n < places.length; n += 1) {
      const place = places[n];
      // A capture that matched nothing, or one inside the previous capture, has no place of its own.
      if (!place || place[0] < at) continue;
      out += table.own(core.slice(at, place[0])) + translateWith(core.slice(place[0], place[1]), table, depth + 1);
      at = place[1];
    }
    return out + table.own(core.slice(at));
  };

  const translateWith = (text: string, table: Lookup, depth: number): string => {
    const [lead, core, trail] = split(text);
    if (core === '') return text;
    const result = lookup(core, table, depth);
    return result === core ? text : lead + result + trail;
  };

  const ownTaiwan = (core: string): string => zhTW()?.own(core) ?? core;
  const outsideTaiwan = (core: string): string => zhTW()?.outside(core) ?? core;
  const asWritten = (core: string): boolean => zhTW()?.traditional(core) ?? false;

  const unchanged = (core: string) => core;
  const lookups: Readonly<Record<Exclude<Language, 'zh-CN'>, Lookup>> = {
    'zh-TW': { language: 'zh-TW', exact: tables.zhTWPhrases, patterns: tables.zhTWPatterns, own: ownTaiwan, otherwise: outsideTaiwan, whole: { asWritten } },
    en: { language: 'en', ...tables.dictionaries.en, own: unchanged, otherwise: unchanged },
    ja: { language: 'ja', ...tables.dictionaries.ja, own: unchanged, otherwise: unchanged },
    ko: { language: 'ko', ...tables.dictionaries.ko, own: unchanged, otherwise: unchanged },
  };

  return (text, language) => {
    if (language === 'zh-CN' || !IDEOGRAPH.test(text)) return text;
    const table = lookups[language];
    return table ? translateWith(text, table, 0) : text;
  };
}

/**
 * A text people wrote (a support message, the user's or the team's) as it is shown: as written, with
 * no dictionary entry and no punctuation of another language put in its place; in zh-TW converted
 * as any text from outside.
 */
export function createTranslateWritten(zhTW: () => ZhTWConversion | undefined): TranslateText {
  return (text, language) => (language === 'zh-TW' && IDEOGRAPH.test(text) ? (zhTW()?.outside(text) ?? text) : text);
}

/**
 * Whether the dictionary of `language` covers `text`: an exact entry, or a pattern whose Chinese
 * captures are covered in turn. Texts without an ideograph need none. The completeness test asks it
 * of every text the pages render; zh-TW converts any text and is always covered.
 */
export function createHasTranslation(tables: TranslationTables): (text: string, language: Language) => boolean {
  const covered = (text: string, dictionary: Dictionary, depth: number): boolean => {
    const core = split(text)[1];
    if (!IDEOGRAPH.test(core) || dictionary.exact.has(core)) return true;
    if (depth >= MAX_DEPTH) return false;
    for (const { source } of dictionary.patterns) {
      const match = source.exec(core);
      if (match) return match.slice(1).every((part) => part === undefined || covered(part, dictionary, depth + 1));
    }
    return false;
  };
  return (text, language) => language === 'zh-CN' || language === 'zh-TW' || covered(text, tables.dictionaries[language], 0);
}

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

const fits = (sense: Sense, text: string, at: number, end: number, clause: readonly [number, number] = [0, text.length]) =>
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
      const sense = senses?.get(word)?.find((one) => fits(one, text, i, i + word.length));
      out += sense ? sense.form : table.words.get(word)!;
      i += sense?.length ?? word.length;
    } else {
      out += chars.get(text[i]) ?? text[i];
      i += 1;
    }
  }
  return out;
}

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
  for (let i = from; i < to; ) {
    const word = text.slice(i, i + step[i - from]);
    const sense = senses?.get(word)?.find((one) => fits(one, text, i, i + word.length, clause));
    const form = sense?.form ?? (word.length > 1 ? table.words.get(word) : (overlapping(text, i, from, to, table, costs, chars, senses) ?? table.words.get(word)));
    const length = sense?.length ?? word.length;
    const shown = form ?? [...word].map((ch) => chars.get(ch) ?? ch).join('');
    // A name's surname keeps its place in the word that holds it (范志强先生, 于静是).
    out += shown.length === length ? [...shown].map((ch, k) => named.get(i + k) ?? ch).join('') : shown;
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
}

function namedAt(
  text: string,
  from: number,
  to: number,
  { surnames, before, after }: Names,
  isWord: (word: string, at: number) => boolean,
): Map<number, string> {
  const found = new Map<number, string>();
  for (let i = from; i < to - 1; i += 1) {
    const form = surnames.get(text[i]);
    if (form === undefined) continue;
    if (!(i === from || before.some((word) => text.endsWith(word, i)))) continue;
    if (isWord(text.slice(i - 1, i + 1), 1) || isWord(text.slice(i - 2, i + 1), 2)) continue;
    const given = [1, 2].find((n) => {
      const name = text.slice(i, i + 1 + n);
      if (i + 1 + n > to || !/^[\u3400-\u9fff]+$/.test(name.slice(1))) return false;
      for (let k = 2; k <= name.length; k += 1) if (isWord(name.slice(0, k), 0)) return false;
      return after.some((word) => text.startsWith(word, i + 1 + n)) || i + 1 + n === to;
    });
    if (given !== undefined) found.set(i, form);
  }
  return found;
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

export interface ZhTWTables {
  /** The character table, simplified to traditional. */
  chars: ReadonlyMap<string, string>;
  /** OpenCC's words whose Taiwan form the character table does not give. */
  words: WordMap;
  /** The interface's own words, which come before OpenCC's in its own texts. */
  own: WordMap;
  /** OpenCC's words with Taiwan's forms of texts from outside over them, read by one longest match. */
  outside: WordMap;
  /** The simplified characters of `chars` that are Traditional characters too (干, 台, 里). */
  ambiguous: ReadonlySet<string>;
  /** The words of texts from outside whose form the words around them decide (会话, 支持, 通过). */
  senses?: Senses;
  /** What a text from outside's likeliest reading weighs its words by; without it, longest match reads it. */
  costs?: WordCosts;
  /** The surnames of full names in texts from outside, and the words around a name. */
  names?: Names;
}

// A text from outside already written in Traditional is left as it is, judged on the whole text: a
// clause of one (客服小于) may hold no character that tells. A text that mixes both is judged clause
// by clause, so that a Traditional quote inside a Simplified message stays as written.
const CLAUSE_END = /([，。；：！？、,.;!?\n])/;

/**
 * The zh-TW conversions of a text that no phrase holds.
 *
 * An interface text is cut at each of the interface's own words (the longest at the leftmost place
 * first), and each part between them converted through OpenCC's words and the character table.
 *
 * A text from outside is read by its likeliest words (convertLikeliest) over OpenCC's words,
 * Taiwan's forms and the common words that overlap them, each weighed by its frequency, so that no
 * form splits a word around it and no rare word takes a character a commoner reading needs, then
 * character by character, a character alone taking its sense from its neighbours; a text, or in a text that
 * mixes both a clause, that holds a Traditional character and no character that only Simplified
 * writes is already Taiwan's (干擾項已清除) and is left as it is. A word with two senses (会话 a
 * conversation or a sign-in's session) takes the one the words around it call for where they are
 * sure, its table form elsewhere.
 *
 * Each takes one pass over the text, each place trying at most as many lengths as the longest word
 * that starts with its character.
 */
export function createZhTWConversion({ chars, words, own, outside, ambiguous, senses, costs, names }: ZhTWTables): ZhTWConversion {
  // Traditional characters are the forms of characters that only Simplified writes: 們 of 们. The
  // form of a variant that is a Traditional character itself (吃 of 喫) is written in Simplified too.
  const traditional = new Set([...chars].filter(([ch, form]) => !ambiguous.has(ch) && !chars.has(form)).map(([, form]) => form));
  const alreadyTraditional = (clause: string) => {
    let found = false;
    for (const ch of clause) {
      if (chars.has(ch) && !ambiguous.has(ch)) return false;
      if (traditional.has(ch)) found = true;
    }
    return found;
  };
  return {
    traditional: alreadyTraditional,
    own: (text) => {
      let out = '';
      let from = 0;
      for (let i = 0; i < text.length; ) {
        const word = wordAt(text, i, own);
        if (word === undefined) {
          i += 1;
          continue;
        }
        out += convertWords(text.slice(from, i), words, chars) + own.words.get(word)!;
        i += word.length;
        from = i;
      }
      return out + convertWords(text.slice(from), words, chars);
    },
    outside: (text) => {
      if (alreadyTraditional(text)) return text;
      let out = '';
      let at = 0;
      for (const clause of text.split(CLAUSE_END)) {
        const end = at + clause.length;
        if (alreadyTraditional(clause)) out += clause;
        else out += costs ? convertLikeliest(text, outside, costs, chars, senses, at, end, names) : convertWords(text, outside, chars, senses, at, end);
        at = end;
      }
      return out;
    },
  };
}
