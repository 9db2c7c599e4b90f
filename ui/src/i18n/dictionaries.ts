import { collectTables, type PhraseModule } from './tables';
import { createHasTranslation, createTranslateText, createTranslateWritten, type ZhTWConversion } from './translate';
import { ownZhTWPhrases } from './zhTW';

// Every area's translations, merged in file-name order.
const modules = import.meta.glob<PhraseModule>('./phrases/*.ts', { eager: true });

export const tables = collectTables(modules, ownZhTWPhrases);

// The zh-TW conversion comes with its own chunk (zhTWTables.ts), fetched for zh-TW alone.
let zhTW: ZhTWConversion | undefined;

/** Takes the zh-TW conversion once its chunk has loaded. */
export function takeZhTWConversion(conversion: ZhTWConversion): void {
  zhTW = conversion;
}

/** Translate text (text, language): the displayed text. A pure function. */
export const translateText = createTranslateText(tables, () => zhTW);

/** A text people wrote, as shown in a language: as written, converted in zh-TW. */
export const translateWritten = createTranslateWritten(() => zhTW);

/** Whether a text has a translation or matches a pattern in a language. */
export const hasTranslation = createHasTranslation(tables);
