// The zh-TW conversions of texts that no phrase holds, made from the zh-TW chunk's tables.
import type { ZhTWConversion } from './translate';
import { convertLikeliest, type Names, type WordCosts } from './zhTWLikeliest';
import { convertWords, wordAt, type Senses, type WordMap } from './zhTWWords';

export interface ZhTWTables {
  /** The character table, simplified to traditional. */
  chars: ReadonlyMap<string, string>;
  /** OpenCC's words whose Taiwan form the character table does not give. */
  words: WordMap;
  /** The interface's own words, which come before OpenCC's in its own texts. */
  own: WordMap;
  /** OpenCC's words with Taiwan's forms of texts from outside over them. */
  outside: WordMap;
  /** The simplified characters of `chars` that are Traditional characters too (干, 台, 里). */
  ambiguous: ReadonlySet<string>;
  /** The words of texts from outside whose form the words around them decide (会话, 支持, 通过). */
  senses?: Senses;
  /** What a text from outside's likeliest reading weighs its words by; without it, longest match reads it. */
  costs?: WordCosts;
  /** The surnames of full names in texts from outside, and the words around a name. */
  names?: Names;
}

// A text from outside already written in Traditional is left as it is, judged on the whole text: a
// clause of one (客服小于) may hold no character that tells. A text that mixes both is judged clause
// by clause, so that a Traditional quote inside a Simplified message stays as written.
const CLAUSE_END = /([，。；：！？、,.;!?\n])/;

/**
 * The zh-TW conversions of a text that no phrase holds.
 *
 * An interface text is cut at each of the interface's own words (the longest at the leftmost place
 * first), and each part between them converted through OpenCC's words and the character table.
 *
 * A text from outside is read by its likeliest words (convertLikeliest) over OpenCC's words,
 * Taiwan's forms and the common words that overlap them, each weighed by its frequency, so that no
 * form splits a word around it and no rare word takes a character a commoner reading needs, then
 * character by character, a character alone taking its sense from its neighbours; a text, or in a text that
 * mixes both a clause, that holds a Traditional character and no character that only Simplified
 * writes is already Taiwan's (干擾項已清除) and is left as it is. A word with two senses (会话 a
 * conversation or a sign-in's session) takes the one the words around it call for where they are
 * sure, its table form elsewhere.
 *
 * Each takes one pass over the text, each place trying at most as many lengths as the longest word
 * that starts with its character.
 */
export function createZhTWConversion({ chars, words, own, outside, ambiguous, senses, costs, names }: ZhTWTables): ZhTWConversion {
  // Traditional characters are the forms of characters that only Simplified writes: 們 of 们. The
  // form of a variant that is a Traditional character itself (吃 of 喫) is written in Simplified too.
  const traditional = new Set([...chars].filter(([ch, form]) => !ambiguous.has(ch) && !chars.has(form)).map(([, form]) => form));
  const alreadyTraditional = (clause: string) => {
    let found = false;
    for (const ch of clause) {
      if (chars.has(ch) && !ambiguous.has(ch)) return false;
      if (traditional.has(ch)) found = true;
    }
    return found;
  };
  return {
    traditional: alreadyTraditional,
    own: (text) => {
      let out = '';
      let from = 0;
      for (let i = 0; i < text.length; ) {
        const word = wordAt(text, i, own);
        if (word === undefined) {
          i += 1;
          continue;
        }
        out += convertWords(text.slice(from, i), words, chars) + own.words.get(word)!;
        i += word.length;
        from = i;
      }
      return out + convertWords(text.slice(from), words, chars);
    },
    outside: (text) => {
      if (alreadyTraditional(text)) return text;
      let out = '';
      let at = 0;
      for (const clause of text.split(CLAUSE_END)) {
        const end = at + clause.length;
        if (alreadyTraditional(clause)) out += clause;
        else out += costs ? convertLikeliest(text, outside, costs, chars, senses, at, end, names) : convertWords(text, outside, chars, senses, at, end);
        at = end;
      }
      return out;
    },
  };
}
