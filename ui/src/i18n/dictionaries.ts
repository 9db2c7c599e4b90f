import pairs from 'virtual:oxtaven-zh-tw-chars';
import { collectTables, type PhraseModule } from './tables';
import { charMap, createHasTranslation, createTranslateText } from './translate';
import { ownZhTWPhrases } from './zhTW';

// Every area's translations, merged in file-name order.
const modules = import.meta.glob<PhraseModule>('./phrases/*.ts', { eager: true });

export const tables = collectTables(modules, ownZhTWPhrases);

/** The character pairs as stored, for the tests. */
export const charPairs: string = pairs;

let chars: Map<string, string> | undefined;

/** Translate text (text, language): the displayed text. A pure function. */
export const translateText = createTranslateText(tables, () => (chars ??= charMap(pairs)));

/** Whether a text has a translation or matches a pattern in a language. */
export const hasTranslation = createHasTranslation(tables);
