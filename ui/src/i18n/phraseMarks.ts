// The marks Japanese texts carry as the interface shows them (see phraseBreaks.ts), and the way
// back to the text itself. Apart from the phrase finder, so that taking them out costs no parser.

/** Marks a phrase boundary where a line may break. */
export const PHRASE_BREAK = '\u200b';
/** Stands for a space inside a phrase, between a Latin word and the Japanese after it. */
export const GLUED_SPACE = '\u00a0';

/** `text` without the marks: no zero-width spaces, and the spaces kept inside phrases plain again. */
export const withoutPhraseMarks = (text: string): string => text.replaceAll(PHRASE_BREAK, '').replaceAll(GLUED_SPACE, ' ');
