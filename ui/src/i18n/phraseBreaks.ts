import { jaModel, Parser } from 'budoux';
import { GLUED_SPACE, PHRASE_BREAK } from './phraseMarks';

// Japanese puts no spaces between words, and an engine that cannot find phrases on its own (WebKit
// has no `word-break: auto-phrase`) breaks a line between any two characters: "チャー/ジ". The
// interface's Japanese texts therefore carry a zero-width space at each phrase boundary, and the
// stylesheet keeps Japanese lines from breaking anywhere else while a phrase fits the line.

/** Kana, kanji and the full-width forms: a boundary next to one of them may take a break. */
const JAPANESE = /[\u3000-\u30ff\u3400-\u9fff\uff00-\uffef]/;
const SPACE = /\s/;

// Longer texts come from outside (a message the gateway relays, say); they keep the engine's own
// line breaks instead of costing a parse on every change.
const MAX_LENGTH = 2000;

let parser: Parser | undefined;

// A space between a Latin word and the Japanese that follows it within one phrase ("Oxtaven の")
// would still let the line break there and leave the word alone at a line's end: it is kept.
const SPACE_IN_PHRASE = /(?<=[A-Za-z]) (?=[\u3000-\u30ff\u3400-\u9fff\uff00-\uffef])/g;

/**
 * `text` with a zero-width space at each phrase boundary that touches Japanese and no space, and a
 * no-break space for each space inside a phrase between a Latin word and Japanese.
 */
export function markPhrases(text: string): string {
  if (text.length > MAX_LENGTH || !JAPANESE.test(text)) return text;
  const chunks = (parser ??= new Parser(jaModel)).parse(text).map((chunk) => chunk.replace(SPACE_IN_PHRASE, GLUED_SPACE));
  let out = chunks[0] ?? '';
  for (let i = 1; i < chunks.length; i++) {
    const before = out[out.length - 1];
    const after = chunks[i][0];
    const breakable = !SPACE.test(before) && !SPACE.test(after) && (JAPANESE.test(before) || JAPANESE.test(after));
    out += (breakable ? PHRASE_BREAK : '') + chunks[i];
  }
  return out;
}
