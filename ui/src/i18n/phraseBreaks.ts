import { jaModel, zhHantModel, Parser } from 'budoux';
import { GLUED_CLASS } from './phraseClass';

// Japanese puts no spaces between words, and an engine that cannot find phrases on its own (WebKit
// has no `word-break: auto-phrase`) breaks a line between any two characters: "チャー/ジ". The
// interface therefore cuts a Japanese text into its phrases and lets a line break only between
// them; the stylesheet keeps the lines from breaking anywhere else while a phrase fits the line.
// Traditional Chinese takes the same cut where a text asks for it (the update notes), so that a
// word such as 問題 is never split over two lines.
//
// The breaks are elements beside the text, never characters in it: whatever copies the text (the
// keyboard, the menu, the X11 selection that a middle click pastes) gets it as it is written.

export type PhraseLanguage = 'ja' | 'zh-TW';

/** A piece of a text: a line may break before it when `breakBefore`; a `glued` piece never breaks inside. */
export interface PhrasePiece {
  text: string;
  breakBefore: boolean;
  glued: boolean;
}

/** Kana, kanji and the full-width forms: a boundary next to one of them may take a break. */
const JAPANESE = /[\u3000-\u30ff\u3400-\u9fff\uff00-\uffef]/;
const HAN = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/;
const SPACE = /\s/;

// What a line never starts with: closing brackets and quotes, the stops, commas and colons, the
// long vowel mark, the small kana and the iteration marks. And what it never ends with: opening
// brackets and quotes.
const NO_LINE_START = /[)\]}、。，．,.:;!?：；！？・‥…〜～ー゠ゝゞヽヾ々〻ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰ-ㇿｧ-ｯｰ」』）】〕〉》］｝｣〙〗〟’”»%％]/;
const NO_LINE_END = /[(\[{「『（【〔〈《［｛｢〘〖〝‘“«]/;

// Longer texts come from outside (a message the gateway relays, say); they keep the engine's own
// line breaks instead of costing a parse on every change.
const MAX_LENGTH = 2000;

// A space between a Latin word and the Japanese that follows it within one phrase ("Oxtaven の")
// would still let the line break there and leave the word alone at a line's end: it is kept.
const SPACE_IN_PHRASE = /[A-Za-z] [\u3000-\u30ff\u3400-\u9fff\uff00-\uffef]/;

// A spaced middle dot separates the items of a list ("インストールと利用 · クレジット相談"); it stays
// on the line of the item before it, so no line starts with it.
const SEPARATOR = /( ·)(?= |$)/;

const parsers = new Map<PhraseLanguage, Parser>();
const parser = (language: PhraseLanguage) => {
  let found = parsers.get(language);
  if (!found) parsers.set(language, (found = new Parser(language === 'ja' ? jaModel : zhHantModel)));
  return found;
};

// The Traditional Chinese phrase finder sometimes cuts inside a word ("修復已|知問題"); the
// engine's own word finder knows the words, and a line breaks only where a word starts too.
let hantWords: Intl.Segmenter | null | undefined;
function wordStarts(text: string): Set<number> | null {
  hantWords ??= typeof Intl.Segmenter === 'function' ? new Intl.Segmenter('zh-Hant', { granularity: 'word' }) : null;
  if (!hantWords) return null;
  const starts = new Set([...hantWords.segment(text)].map((word) => word.index));
  // Words of the interface that both finders cut ("二維|碼"): no word starts inside them.
  for (const word of WHOLE_WORDS) {
    for (let at = text.indexOf(word); at !== -1; at = text.indexOf(word, at + word.length)) {
      for (let inside = at + 1; inside < at + word.length; inside++) starts.delete(inside);
    }
  }
  return starts;
}

const WHOLE_WORDS = ['二維碼'];

/**
 * `text` in pieces that join back to it: a line may break before a piece only between two phrases
 * of the language, with no space on either side, and never before closing punctuation or a long
 * vowel mark nor after opening punctuation; in Traditional Chinese, only where a word starts. A
 * list's separator is glued to the item before it. Null when there is nothing to break: no text of
 * the language, a text too long to parse, or one phrase alone.
 */
export function phrasePieces(text: string, language: PhraseLanguage): PhrasePiece[] | null {
  const letters = language === 'ja' ? JAPANESE : HAN;
  if (text.length > MAX_LENGTH || !letters.test(text)) return null;
  const words = language === 'zh-TW' ? wordStarts(text) : null;
  const pieces: PhrasePiece[] = [];
  let at = 0;
  // The separators are the odd parts of the split.
  for (const [i, part] of text.split(SEPARATOR).entries()) {
    if (part === '') continue;
    if (i % 2 === 1) {
      // The item's last phrase and the separator stay together; the space before that phrase still
      // lets the line break.
      const last = pieces.pop() ?? { text: '', breakBefore: false, glued: false };
      const space = /^\s*/.exec(last.text)![0];
      if (space) pieces.push({ text: space, breakBefore: last.breakBefore, glued: false });
      pieces.push({ text: last.text.slice(space.length) + part, breakBefore: !space && last.breakBefore, glued: true });
      at += part.length;
      continue;
    }
    for (const chunk of parser(language).parse(part)) {
      const last = pieces[pieces.length - 1];
      const before = last?.text[last.text.length - 1];
      const after = chunk[0];
      const breakBefore =
        last !== undefined &&
        !SPACE.test(before) &&
        !SPACE.test(after) &&
        (letters.test(before) || letters.test(after)) &&
        !NO_LINE_START.test(after) &&
        !NO_LINE_END.test(before) &&
        (words === null || words.has(at));
      pieces.push({ text: chunk, breakBefore, glued: SPACE_IN_PHRASE.test(chunk) });
      at += chunk.length;
    }
  }
  const useful = pieces.some((piece) => piece.breakBefore || piece.glued);
  return useful ? pieces : null;
}

/** The pieces as nodes: a `<wbr>` before each piece that may start a line, a glued piece in a span that does not wrap. */
export function phraseNodes(doc: Document, pieces: readonly PhrasePiece[]): DocumentFragment {
  const fragment = doc.createDocumentFragment();
  for (const piece of pieces) {
    if (piece.breakBefore) fragment.appendChild(doc.createElement('wbr'));
    if (piece.glued) {
      const span = doc.createElement('span');
      span.className = GLUED_CLASS;
      span.textContent = piece.text;
      fragment.appendChild(span);
    } else {
      fragment.appendChild(doc.createTextNode(piece.text));
    }
  }
  return fragment;
}
