// The zh-TW conversion's tables, a chunk of their own: only the Traditional Chinese interface
// fetches them (some 270 kB, see ui/scripts/zhTWCharTable.ts and zhTWWordTable.ts); English,
// Japanese and Korean never do.
import pairs from 'virtual:oxtaven-zh-tw-chars';
import {
  ambiguous,
  context,
  outsideCosts,
  outsideWords,
  ownWords,
  rareCosts,
  rareWords,
  unknownCost,
  wordCosts as storedWordCosts,
  words,
} from 'virtual:oxtaven-zh-tw-words';
import type { ZhTWConversion } from './translate';
import { createZhTWConversion } from './zhTWConversion';
import { wordCosts } from './zhTWLikeliest';
import { charMap, rareSenses, wordEntries, wordMap } from './zhTWWords';
import { NAMES, SENSED_WORDS } from './zhTWSenses';

/** The character pairs as stored, for the tests. */
export const charPairs: string = pairs;

/** The word tables as stored, for the tests. */
export const wordTables = { words, ownWords, outsideWords, rareWords, ambiguous };

/** The word costs as stored, for the tests. */
export const storedCosts = { wordCosts: storedWordCosts, outsideCosts, rareCosts, context, unknownCost };

const tableWords = wordEntries(words);
const chars = charMap(pairs);

/** The conversions of the interface's own texts and of texts from outside. */
export const zhTWConversion: ZhTWConversion = createZhTWConversion({
  chars,
  words: wordMap(tableWords),
  own: wordMap(ownWords),
  outside: wordMap([...tableWords, ...outsideWords, ...rareWords.words]),
  ambiguous: new Set(ambiguous),
  senses: new Map([...Object.entries(SENSED_WORDS).map(([word, { senses }]) => [word, senses] as const), ...rareSenses(rareWords, chars)]),
  costs: wordCosts(
    [
      [tableWords.map(([word]) => word), storedWordCosts],
      [outsideWords.map(([word]) => word), outsideCosts],
      [rareWords.words.map(([word]) => word), rareCosts],
    ],
    context,
    unknownCost,
  ),
  names: NAMES,
});
