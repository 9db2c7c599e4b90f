import pairs from 'virtual:oxtaven-zh-tw-chars';
import { ownWords, words } from 'virtual:oxtaven-zh-tw-words';
import { collectTables, type PhraseModule } from './tables';
import { charMap, createHasTranslation, createTranslateText, createZhTWConversion, wordEntries, wordMap } from './translate';
import { ownZhTWPhrases } from './zhTW';

// Every area's translations, merged in file-name order.
const modules = import.meta.glob<PhraseModule>('./phrases/*.ts', { eager: true });

export const tables = collectTables(modules, ownZhTWPhrases);

/** The character pairs as stored, for the tests. */
export const charPairs: string = pairs;

/** The word tables as stored, for the tests. */
export const wordTables = { words, ownWords };

// The zh-TW maps are built the first time a text needs them, and kept for the page's life.
let toTaiwan: ((text: string) => string) | undefined;
const zhTW = () =>
  (toTaiwan ??= createZhTWConversion({ chars: charMap(pairs), words: wordMap(wordEntries(words)), own: wordMap(ownWords) }));

/** Translate text (text, language): the displayed text. A pure function. */
export const translateText = createTranslateText(tables, zhTW);

/** Whether a text has a translation or matches a pattern in a language. */
export const hasTranslation = createHasTranslation(tables);
