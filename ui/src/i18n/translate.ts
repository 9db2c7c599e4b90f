import type { Dictionary, Language, TranslationTables } from './tables';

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

/**
 * The translator's pure function over one set of tables: a text in `language`, with its outer white
 * space kept. A text whose translation equals its core comes back untouched.
 */
export function createTranslateText(tables: TranslationTables, charTable: () => ReadonlyMap<string, string>): TranslateText {
  const lookup = (core: string, dictionary: Dictionary, depth: number): string => {
    const exact = dictionary.exact.get(core);
    if (exact !== undefined) return exact;
    if (depth >= MAX_DEPTH) return core;
    for (const { source, template } of dictionary.patterns) {
      const match = source.exec(core);
      if (!match) continue;
      return template.replace(/\{([1-9])\}/g, (_, n: string) => translateWith(match[Number(n)] ?? '', dictionary, depth + 1));
    }
    return core;
  };

  const translateWith = (text: string, dictionary: Dictionary, depth: number): string => {
    const [lead, core, trail] = split(text);
    if (core === '') return text;
    const result = lookup(core, dictionary, depth);
    return result === core ? text : lead + result + trail;
  };

  const toTraditional = (core: string): string => {
    const phrase = tables.zhTWPhrases.get(core);
    if (phrase !== undefined) return phrase;
    const chars = charTable();
    let out = '';
    for (const ch of core) out += chars.get(ch) ?? ch;
    return out;
  };

  return (text, language) => {
    if (language === 'zh-CN' || !IDEOGRAPH.test(text)) return text;
    if (language === 'zh-TW') {
      const [lead, core, trail] = split(text);
      const result = toTraditional(core);
      return result === core ? text : lead + result + trail;
    }
    const dictionary = tables.dictionaries[language];
    return dictionary ? translateWith(text, dictionary, 0) : text;
  };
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
