import { jaModel, Parser } from 'budoux';

// Japanese puts no spaces between words, and an engine that cannot find phrases on its own (WebKit
// has no `word-break: auto-phrase`) breaks a line between any two characters: "チャー/ジ". The
// interface's Japanese texts therefore carry a zero-width space at each phrase boundary, and the
// stylesheet keeps Japanese lines from breaking anywhere else while a phrase fits the line.
const BREAK = '\u200b';

/** Kana, kanji and the full-width forms: a boundary next to one of them may take a break. */
const JAPANESE = /[\u3000-\u30ff\u3400-\u9fff\uff00-\uffef]/;
const SPACE = /\s/;

// Longer texts come from outside (a message the gateway relays, say); they keep the engine's own
// line breaks instead of costing a parse on every change.
const MAX_LENGTH = 2000;

let parser: Parser | undefined;

/** `text` with a zero-width space at each phrase boundary that touches Japanese and no space. */
export function markPhrases(text: string): string {
  if (text.length > MAX_LENGTH || !JAPANESE.test(text)) return text;
  const chunks = (parser ??= new Parser(jaModel)).parse(text);
  let out = chunks[0] ?? '';
  for (let i = 1; i < chunks.length; i++) {
    const before = out[out.length - 1];
    const after = chunks[i][0];
    const breakable = !SPACE.test(before) && !SPACE.test(after) && (JAPANESE.test(before) || JAPANESE.test(after));
    out += (breakable ? BREAK : '') + chunks[i];
  }
  return out;
}
