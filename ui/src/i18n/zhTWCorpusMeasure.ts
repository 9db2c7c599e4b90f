// How a conversion of texts from outside is measured against a corpus written from Taiwan usage:
// by texts with a wrong character, a character that another Traditional form of the same
// Simplified character should have been (髮 for 發, 乾 for 幹), told apart from a word Taiwan's
// software writes otherwise (方案 for 套餐), which is wording, not a wrong character. Test code
// alone: the page never loads OpenCC.
import * as OpenCCBack from 'opencc-js/t2cn';

const toSimplified = OpenCCBack.Converter({ from: 't', to: 'cn' });

/** The readings a Taiwan form with `{a|b}` choices allows. */
export function readings(expected: string): string[] {
  let all = [''];
  for (const part of expected.split(/(\{[^}]*\})/)) {
    const options = part.startsWith('{') ? part.slice(1, -1).split('|') : [part];
    all = all.flatMap((head) => options.map((option) => head + option));
  }
  return all;
}

/** Whether two characters are two forms of one Simplified character (發 and 髮, 干 and 乾). */
const sameCharacter = (a: string, b: string) => a !== b && (toSimplified(a) === toSimplified(b) || toSimplified(a) === b || toSimplified(b) === a);

/** A run where `shown` and `right` part: the characters only `shown` has, those only `right` has, and how many matched before it. */
export interface Apart {
  extra: string[];
  missing: string[];
  gap: number;
}

/** The runs where a longest common subsequence of `shown` and `right` leaves them apart. */
export function runsApart(shown: string, right: string): Apart[] {
  const a = [...shown];
  const b = [...right];
  const common = Array.from({ length: a.length + 1 }, () => new Array<number>(b.length + 1).fill(0));
  for (let i = a.length - 1; i >= 0; i -= 1)
    for (let j = b.length - 1; j >= 0; j -= 1)
      common[i][j] = a[i] === b[j] ? common[i + 1][j + 1] + 1 : Math.max(common[i + 1][j], common[i][j + 1]);
  const runs: Apart[] = [];
  let gap = 0;
  for (let i = 0, j = 0; i < a.length || j < b.length; ) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      gap += 1;
      i += 1;
      j += 1;
      continue;
    }
    if (gap > 0 || runs.length === 0) runs.push({ extra: [], missing: [], gap });
    gap = 0;
    const run = runs[runs.length - 1];
    if (j >= b.length || (i < a.length && common[i + 1][j] >= common[i][j + 1])) {
      run.extra.push(a[i]);
      i += 1;
    } else {
      run.missing.push(b[j]);
      j += 1;
    }
  }
  return runs;
}

/**
 * The wrong characters of `shown` against `right`: in the runs where they part, the places where
 * a run of one holds another form of the same character as the other at the same place.
 */
function wrongCharactersAgainst(shown: string, right: string): number {
  let wrong = 0;
  for (const { extra, missing } of runsApart(shown, right)) {
    for (let k = 0; k < Math.min(extra.length, missing.length); k += 1) if (sameCharacter(extra[k], missing[k])) wrong += 1;
  }
  return wrong;
}

/** Wrong characters of `shown` against the closest of the readings `expected` allows. */
export const wrongCharacters = (shown: string, expected: string) =>
  Math.min(...readings(expected).map((right) => wrongCharactersAgainst(shown, right)));

export type Corpus = ReadonlyArray<readonly [string, string]>;
