import type { PatternTable, PhraseTable } from './types';

/** The interface languages; "zh-CN" is the source and is never translated. */
export type Language = 'zh-CN' | 'zh-TW' | 'en' | 'ja' | 'ko';
export type DictionaryLanguage = 'en' | 'ja' | 'ko';
export const DICTIONARY_LANGUAGES: readonly DictionaryLanguage[] = ['en', 'ja', 'ko'];

/** One pattern of a dictionary: an anchored expression and its template ("{1}".."{9}", "{n|one|other}"). */
export interface Pattern {
  source: RegExp;
  template: string;
}

/** Exact texts (normalised source → translation) and the patterns, in lookup order. */
export interface Dictionary {
  exact: ReadonlyMap<string, string>;
  patterns: readonly Pattern[];
}

/**
 * A pattern as zh-TW reads it: the dictionaries' expression, and the Taiwan form of its fixed text
 * where character conversion would not give it. Without a template, the expression carries the "d"
 * flag, so that the matched text's fixed parts and captures can be told apart.
 */
export interface ZhTWPattern {
  source: RegExp;
  template: string | undefined;
}

export interface TranslationTables {
  dictionaries: Readonly<Record<DictionaryLanguage, Dictionary>>;
  /** Whole source texts with their Taiwan-usage form. */
  zhTWPhrases: ReadonlyMap<string, string>;
  /** The dictionaries' expressions, in the same order, with their zh-TW templates. */
  zhTWPatterns: readonly ZhTWPattern[];
}

/** What one `phrases/<area>.ts` file exports. */
export interface PhraseModule {
  phrases?: PhraseTable;
  patterns?: PatternTable;
}

/** Two texts for one source in different files: the first file's translation is kept. */
export interface PhraseConflict {
  key: string;
  kept: string;
  dropped: string;
}

/** Trimmed, each inner run of white space reduced to one space: the form every key is kept in. */
export const normalizeKey = (text: string) => text.trim().replace(/\s+/g, ' ');

// The general splitters come after every area's patterns: a compound text is broken at its first
// full-width semicolon or first spaced middle dot, and both halves are translated. A native
// failure with a detail reads "action: detail" or "action：detail" (the interface's own texts put
// no ASCII colon before a space), and is split the same way, so that a system's English detail
// stays as it is and a pattern for a text of its own always comes first.
const SEMICOLON = /^(.+?)；(.+)$/;
const MIDDLE_DOT = /^(.+?) · (.+)$/;
const COLON = /^(.+?): (.+)$/;
const FULL_WIDTH_COLON = /^(.+?)：(.+)$/;
const SPLITTERS: PatternTable = [
  [SEMICOLON, '{1}; {2}', '{1}；{2}', '{1}; {2}', '{1}；{2}'],
  [MIDDLE_DOT, '{1} · {2}', '{1} · {2}', '{1} · {2}', '{1} · {2}'],
  [COLON, '{1}: {2}', '{1}: {2}', '{1}: {2}', '{1}: {2}'],
  [FULL_WIDTH_COLON, '{1}: {2}', '{1}：{2}', '{1}: {2}', '{1}：{2}'],
];

const SPLITTER_SOURCES = new Set(SPLITTERS.map(([source]) => source.source));

/** Whether `source` is one of the general splitters, which know nothing of the text they break. */
export const isGeneralSplitter = (source: RegExp) => SPLITTER_SOURCES.has(source.source);

/**
 * Merges the area files, taken in file-name order, into the three dictionaries (identical keys in
 * identical order), the pattern lists (identical expressions in identical order, the general
 * splitters last), the zh-TW phrase table (each entry's fourth element, then `ownZhTW` for keys
 * not named there) and the zh-TW patterns (each pattern's fifth element). A key that a later file
 * repeats keeps its first translation; the repeat is reported in `conflicts` when its texts differ.
 */
export function collectTables(
  modules: Readonly<Record<string, PhraseModule>>,
  ownZhTW: Readonly<Record<string, string>> = {},
): TranslationTables & { conflicts: PhraseConflict[] } {
  const exact = { en: new Map<string, string>(), ja: new Map<string, string>(), ko: new Map<string, string>() };
  const patterns: Record<DictionaryLanguage, Pattern[]> = { en: [], ja: [], ko: [] };
  const zhTW = new Map<string, string>();
  const zhTWPatterns: ZhTWPattern[] = [];
  const conflicts: PhraseConflict[] = [];
  const files = Object.keys(modules).sort();

  for (const file of files) {
    const { phrases = {} } = modules[file];
    for (const [rawKey, texts] of Object.entries(phrases)) {
      const key = normalizeKey(rawKey);
      const [en, ja, ko, tw] = texts;
      const seen = exact.en.get(key);
      if (seen !== undefined) {
        const kept = [seen, exact.ja.get(key), exact.ko.get(key)].join(' | ');
        const dropped = [en, ja, ko].join(' | ');
        const twClash = tw !== undefined && zhTW.has(key) && zhTW.get(key) !== tw;
        if (kept !== dropped || twClash) conflicts.push({ key, kept, dropped: tw === undefined ? dropped : `${dropped} | ${tw}` });
        if (tw !== undefined && !zhTW.has(key)) zhTW.set(key, tw);
        continue;
      }
      exact.en.set(key, en);
      exact.ja.set(key, ja);
      exact.ko.set(key, ko);
      if (tw !== undefined) zhTW.set(key, tw);
    }
  }
  for (const [source, en, ja, ko, tw] of [...files.flatMap((file) => modules[file].patterns ?? []), ...SPLITTERS]) {
    patterns.en.push({ source, template: en });
    patterns.ja.push({ source, template: ja });
    patterns.ko.push({ source, template: ko });
    zhTWPatterns.push({ source: tw === undefined && !source.hasIndices ? new RegExp(source.source, `${source.flags}d`) : source, template: tw });
  }
  for (const [rawKey, tw] of Object.entries(ownZhTW)) {
    const key = normalizeKey(rawKey);
    if (!zhTW.has(key)) zhTW.set(key, tw);
  }

  return {
    dictionaries: {
      en: { exact: exact.en, patterns: patterns.en },
      ja: { exact: exact.ja, patterns: patterns.ja },
      ko: { exact: exact.ko, patterns: patterns.ko },
    },
    zhTWPhrases: zhTW,
    zhTWPatterns,
    conflicts,
  };
}
