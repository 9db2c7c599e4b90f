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
 * conversion `zhTW` gives (word by word, see createZhTWConversion in zhTWConversion.ts): an interface text of the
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
