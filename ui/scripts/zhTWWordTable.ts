// The zh-TW word tables, made at build time. A text that the zh-TW interface does not know (a gateway
// reply, a native failure's detail) cannot be converted character by character alone: 系 is 係 in
// 關係 and 繫 in 聯繫, 发 is 髮 in 頭髮, 干 is 乾 in 乾淨, and Taiwan says 伺服器, 檔案 and 網路
// where the mainland says 服务器, 文件 and 网络. The page converts such a text as OpenCC's
// conversion from mainland to Taiwan usage ("cn" to "twp") reads it, phrases first, then
// characters, with this interface's own words on top; it never loads OpenCC itself (a megabyte of
// phrase data), only the entries that change a result.
//
// The OpenCC table:
// 1. Candidates: the words OpenCC segments a simplified text into (STPhrases) that the corpus behind
//    jieba's dictionary holds (@node-rs/jieba's dict.txt), so rare idioms and names stay out; every
//    simplified form of a Taiwan phrase (STPhrases_GeneratedFromRegionalPhrases, and TWPhrases'
//    traditional keys taken back to simplified); words of ideographs alone, two or more of them.
// 2. Each candidate's form is OpenCC's Taiwan conversion of the word alone, with 帳 for 賬 as the
//    character table writes it.
// 3. Shortest first, a candidate is kept only when the page's own conversion without it (longest
//    match over the words kept so far, then the character table) would give another form: 头发
//    is kept (頭發 otherwise), 理发店 is not (理发 then 店 give 理髮店), nor is 系统 (系統 either way).
// 4. A common word (50 or more in the corpus) that reads as its characters is kept all the same
//    where OpenCC reads it before a kept word that starts inside it (返回 in 返回文字, else 返迴文字;
//    标签 in 标签名称, else 標簽名稱), and so is any of OpenCC's words that such a word would break
//    (几分钟, else 幾分 then 鍾).
// That leaves some 7,800 entries, and the guards below some 1,600 more: 161 kB in all (62 kB with
// gzip), where OpenCC's phrase data is a megabyte.
//
// The interface's own words (zhTWWording.ts: 电子邮件 for 邮箱, 连接埠 for 端口 ...) come before
// the table in the interface's own texts, as they do in the wording tests: a text is cut at each of
// them, longest first, and the parts between are converted through the table.
//
// Texts from outside are read by their likeliest words over the table and Taiwan's forms of such
// texts (zhTWOutsideWords.ts: 參數, 唯讀, 工作階段 ...) together, each word weighed by its frequency
// in the corpus (see contextWords and wordCost below), and a common word of the corpus that ends
// where one of those forms begins is kept whole too (采访 before 访问 in 采访问题), with its form as
// the corpus reads it rather than by OpenCC's longest match (十几分钟 is 十 and 几分钟, 十幾分鐘). So is
// a word of the corpus or of OpenCC in which a rare word would take the first characters of a far
// commoner one (别着急, not 别着 and 急; 小范围, not the name 小范 and 围). A text already
// written in Traditional characters is not converted again: `ambiguous` lists the characters of the
// table that are Traditional characters as well (干 of 干擾, 台, 里), which alone do not tell.
//
// Texts from outside also take OpenCC's rare two-character words that write a character the table
// keeps as itself otherwise (姜茶 薑茶, 吃面 吃麵, 有只 有隻, 系好 繫好) where the character beside
// it is a noun, a verb or an adjective, which tells the sense; not where it is a particle or a
// pronoun (刮了, read 颳了 in 刮了胡子; 这只, read 這隻 in 这只能). Such a word gives way, read
// character by character, where a word the corpus holds a thousand times or more ends with its first
// character or starts with its last (没有 before 有只, 只要 after it); the words of the corpus and
// of OpenCC that it would read otherwise are kept as the corpus reads them (布政使). Some 520 words,
// 24 kB with what they give way to.
//
// The likeliest reading weighs each word by the negative logarithm of its share of the corpus, as
// jieba does: the table's words, the common words that overlap one of them (请求 and 签名 around 求签,
// 版本 before 本里) and the common characters alone. A word the corpus lacks (a Taiwan form, a name
// with its title, a rare word) costs a step less than its own pieces. Some 4,000 common words and
// 2,000 characters and a cost character for each word of the tables: about 49 kB.
//
// The build serves them as the module "virtual:oxtaven-zh-tw-words": `words`, one text of entries
// "simplified traditional" separated by "|", ordered by the simplified word; `ownWords` and
// `outsideWords`, pairs; `rareWords`, the rare words as pairs and what they give way to by character;
// `ambiguous`, one text of characters; `wordCosts`, `outsideCosts` and `rareCosts`, one cost
// character for each word of `words`, `outsideWords` and the rare words, in their order; `context`,
// the common words by cost; `unknownCost`, the cost of a character or word the corpus lacks.
import * as OpenCC from 'opencc-js/cn2t';
import * as OpenCCBack from 'opencc-js/t2cn';
import Regional from 'opencc-js/dict/STPhrases_GeneratedFromRegionalPhrases';
import STPhrases from 'opencc-js/dict/STPhrases';
import TSCharacters from 'opencc-js/dict/TSCharacters';
import TSPhrases from 'opencc-js/dict/TSPhrases';
import TWPhrases from 'opencc-js/dict/TWPhrases';
import type { Plugin } from 'vite';
import { COST_ZERO } from '../src/i18n/zhTWLikeliest';
import { charMap, convertWords, rareSenses, wordAt, wordEntries, wordMap, type RareWords, type WordMap } from '../src/i18n/zhTWWords';
import { outsideWords } from '../src/i18n/zhTWOutsideWords';
import { SENSED_WORDS } from '../src/i18n/zhTWSenses';
import { WORDS } from '../src/i18n/zhTWWording';
import { charTable, jiebaWordList } from './zhTWCharTable';

export const VIRTUAL_ID = 'virtual:oxtaven-zh-tw-words';
const RESOLVED_ID = `\0${VIRTUAL_ID}`;

const taiwan = OpenCC.Converter({ from: 'cn', to: 'twp' });
const simplified = OpenCCBack.Converter({ from: 'tw', to: 'cn' });

/** OpenCC's Taiwan form of a word, with the character table's 帳 for 賬. */
export const taiwanWord = (word: string) => taiwan(word).replaceAll('賬', '帳');

const keys = (dictionary: string) => dictionary.split('|').map((entry) => entry.split(' ')[0]);
const IDEOGRAPHS = /^[\u3400-\u9fff]{2,}$/;

/** Words OpenCC reads as one before a later word that starts inside them, when the corpus holds them this often. */
const COMMON = 50;

/** OpenCC's words: those it segments a simplified text into, with the simplified Taiwan phrases also apart. */
function openCCWords(): { all: string[]; regional: Set<string> } {
  const regional = new Set([...keys(Regional), ...keys(TWPhrases).map(simplified)].filter((word) => IDEOGRAPHS.test(word)));
  const all = [...new Set([...keys(STPhrases).filter((word) => IDEOGRAPHS.test(word)), ...regional])];
  return { all, regional };
}

/**
 * The entries kept of OpenCC's words `all`: the Taiwan phrases (`regional`) and the words the corpus
 * holds (`count` above 0) whose Taiwan form the conversion through `chars` and the entries kept
 * before would not give, shortest first; then the common words that must be read first, and the
 * words that these would break.
 */
export function keptWords(
  all: readonly string[],
  regional: ReadonlySet<string>,
  count: (word: string) => number,
  chars: ReadonlyMap<string, string>,
  taiwanForm: (word: string) => string = taiwanWord,
): Map<string, string> {
  const forms = new Map<string, string>();
  const form = (word: string) => forms.get(word) ?? forms.set(word, taiwanForm(word)).get(word)!;
  const table: WordMap = wordMap([]);
  const keep = (word: string) => {
    table.words.set(word, form(word));
    table.longest.set(word[0], Math.max(table.longest.get(word[0]) ?? 0, word.length));
  };
  const right = (word: string) => convertWords(word, table, chars) === form(word);
  const byLength = [...all].sort((a, b) => a.length - b.length);

  for (const word of byLength) if ((regional.has(word) || count(word) > 0) && !right(word)) keep(word);
  const rightSoFar = byLength.filter(right);

  // A common word that OpenCC reads first keeps a rarer kept word that starts inside it from
  // matching: 返回 in 返回文字, where 回文 alone is 迴文, and 恢复 in 恢复目标 (复目 is 複目). Such
  // a word is kept when the two run together read as OpenCC reads them with it and otherwise without.
  const byStart = new Map<string, string[]>();
  for (const word of table.words.keys()) {
    for (let n = 1; n < word.length; n += 1) byStart.set(word.slice(0, n), [...(byStart.get(word.slice(0, n)) ?? []), word]);
  }
  const first = byLength.filter((word) => {
    if (table.words.has(word) || count(word) < COMMON) return false;
    for (let i = 1; i < word.length; i += 1) {
      const tail = word.slice(i);
      for (const next of byStart.get(tail) ?? []) {
        const rest = next.slice(tail.length);
        const wanted = form(word + rest);
        if (convertWords(word + rest, table, chars) !== wanted && form(word) + convertWords(rest, table, chars) === wanted) return true;
      }
    }
    return false;
  });
  first.forEach(keep);

  // Those may break a longer word that read right before (几分 in 几分钟, read 幾分鍾): it is kept
  // too, and so on until every such word reads right again.
  for (let broken = rightSoFar.filter((word) => !right(word)); broken.length > 0; broken = rightSoFar.filter((word) => !right(word))) {
    broken.forEach(keep);
  }
  return table.words;
}

/** The stored text of a set of entries: "simplified traditional", joined by "|", by the simplified word. */
export function wordText(entries: ReadonlyMap<string, string>): string {
  return [...entries]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([word, form]) => {
      if (/[\s|]/.test(form)) throw new Error(`zh-TW word form with a separator: ${word} ${form}`);
      return `${word} ${form}`;
    })
    .join('|');
}

/** A word the corpus holds fewer times than this is rare, and one held a hundred times as often as that is far commoner. */
const RARE = 10;
const CROSSING = 100;

/** How long a word of OpenCC's may be, as a piece of a longer text. */
const LONGEST_PIECE = 8;

/**
 * The Taiwan form of a word of the corpus that is not one of OpenCC's words, read as the corpus
 * reads it rather than by OpenCC's longest match: cut into OpenCC's words and single characters
 * where the product of their frequencies in the corpus is highest, each piece then converted
 * alone. OpenCC reads 十几分钟 as 十几分 and 钟 (十幾分鍾) and 别着急 as 别着 and 急 (彆著急); the
 * corpus, as 十 几分钟 and 别 着急. One of OpenCC's words keeps OpenCC's form. Dynamic programming
 * over the word's cuts, each place trying at most LONGEST_PIECE lengths.
 */
export function corpusForm(
  text: string,
  isWord: (word: string) => boolean,
  count: (word: string) => number,
  total: number,
  taiwanForm: (word: string) => string = taiwanWord,
): string {
  if (isWord(text)) return taiwanForm(text);
  const logTotal = Math.log(total);
  const best = new Array<number>(text.length + 1).fill(-Infinity);
  const cut = new Array<number>(text.length + 1).fill(0);
  best[0] = 0;
  for (let end = 1; end <= text.length; end += 1) {
    for (let start = Math.max(0, end - LONGEST_PIECE); start < end; start += 1) {
      const piece = text.slice(start, end);
      if (piece.length > 1 && !isWord(piece)) continue;
      const score = best[start] + Math.log(Math.max(count(piece), 1)) - logTotal;
      if (score > best[end]) {
        best[end] = score;
        cut[end] = start;
      }
    }
  }
  const pieces: string[] = [];
  for (let end = text.length; end > 0; end = cut[end]) pieces.unshift(text.slice(cut[end], end));
  return pieces.map(taiwanForm).join('');
}

/**
 * Words of the corpus and of OpenCC (`openCC`) in which a rare word of `table` would take the
 * first characters of a far commoner word of the corpus that starts inside it: 别着急, where 别着
 * (彆著, held 3 times) would take 着 from 着急 (held 1,068 times) and leave 急 alone; 小范围, where
 * the name 小范 would take 范 from 范围. Each is kept with its form as the corpus
 * reads it (`form`), where the page would read it otherwise, so that longest match reads it before
 * the rare word.
 */
export function crossingWords(
  counts: ReadonlyMap<string, number>,
  openCC: readonly string[],
  table: ReadonlyMap<string, string>,
  chars: ReadonlyMap<string, string>,
  form: (word: string) => string,
): Map<string, string> {
  const words = wordMap(table);
  const found = new Map<string, string>();
  for (const text of new Set([...counts.keys(), ...openCC])) {
    if (!IDEOGRAPHS.test(text) || words.words.has(text)) continue;
    const first = wordAt(text, 0, words);
    if (first === undefined || first.length === text.length || (counts.get(first) ?? 0) >= RARE) continue;
    const crossed = [...Array(first.length - 1).keys()].some((k) => {
      const next = text.slice(k + 1);
      for (let n = next.length; n > first.length - k - 1; n -= 1) if ((counts.get(next.slice(0, n)) ?? 0) >= RARE * CROSSING) return true;
      return false;
    });
    if (!crossed) continue;
    const right = form(text);
    if (convertWords(text, words, chars) !== right) found.set(text, right);
  }
  return found;
}

/** How often the corpus holds a word for a rare word of OpenCC's to give way to it. */
const BREAKING = 1000;

/**
 * OpenCC's two-character words that the corpus lacks and that alone write a character otherwise
 * than the page reads it: 姜茶 薑茶, 吃面 吃麵, 有只 有隻, 系好 繫好. The character is one the table
 * keeps as itself (its other forms come from words alone), and the other character is one the
 * corpus tags a noun, a verb or an adjective, so that it tells the sense: 刮了 and 松了, with 了
 * beside them, are a guess either way. Such a word gives way, its first character read alone,
 * where a word the corpus holds BREAKING times or more ends with its first character (没有 before
 * 有只) or starts with its last (只要 after 有只), so that a rare word never splits a common one.
 */
export function rareWords(
  all: readonly string[],
  counts: ReadonlyMap<string, number>,
  tags: ReadonlyMap<string, string>,
  table: ReadonlyMap<string, string>,
  chars: ReadonlyMap<string, string>,
  taiwanForm: (word: string) => string = taiwanWord,
): RareWords {
  const words = wordMap(table);
  const found: [string, string][] = [];
  for (const word of all) {
    if (word.length !== 2 || counts.has(word) || words.words.has(word)) continue;
    const form = taiwanForm(word);
    const read = convertWords(word, words, chars);
    const changed = [0, 1].filter((i) => form[i] !== read[i]);
    if (form.length !== 2 || changed.length !== 1) continue;
    const [at] = changed;
    if ((chars.get(word[at]) ?? word[at]) !== word[at] || !/^[nva]/.test(tags.get(word[1 - at]) ?? '')) continue;
    found.push([word, form]);
  }
  const firsts = new Set(found.map(([word]) => word[0]));
  const lasts = new Set(found.map(([word]) => word[1]));
  const ending: Record<string, string[]> = {};
  const starting: Record<string, string[]> = {};
  for (const [word, n] of counts) {
    if (n < BREAKING || !IDEOGRAPHS.test(word)) continue;
    if (firsts.has(word.at(-1)!)) (ending[word.at(-1)!] ??= []).push(word.slice(0, -1));
    if (lasts.has(word[0])) (starting[word[0]] ??= []).push(word.slice(1));
  }
  const joined = (edges: Record<string, string[]>) => Object.fromEntries(Object.entries(edges).map(([ch, rest]) => [ch, rest.sort().join('|')]));
  return { words: found.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)), ending: joined(ending), starting: joined(starting) };
}

/**
 * The words of the corpus and of OpenCC (`texts`) that a rare word would read otherwise, kept with
 * their form as the corpus reads them (`form`): 布政使 (a title), not 布政 then 使.
 */
export function rareGuards(
  rare: RareWords,
  texts: readonly string[],
  table: ReadonlyMap<string, string>,
  chars: ReadonlyMap<string, string>,
  form: (word: string) => string,
): Map<string, string> {
  const without = wordMap(table);
  const withRare = wordMap([...table, ...rare.words]);
  const senses = new Map(rareSenses(rare, chars));
  const isRare = new Set(rare.words.map(([word]) => word));
  const found = new Map<string, string>();
  for (const text of new Set(texts)) {
    if (text.length < 3 || !IDEOGRAPHS.test(text) || without.words.has(text)) continue;
    if (![...text].some((_, i) => isRare.has(text.slice(i, i + 2)))) continue;
    const read = convertWords(text, withRare, chars, senses);
    if (read === convertWords(text, without, chars)) continue;
    const right = form(text);
    if (read !== right) found.set(text, right);
  }
  return found;
}

/** jieba's words with their counts and their tags (n a noun, v a verb, a an adjective ...). */
function corpusCounts(): { counts: Map<string, number>; tags: Map<string, string> } {
  const counts = new Map<string, number>();
  const tags = new Map<string, string>();
  for (const line of jiebaWordList().split('\n')) {
    const [word, n, tag] = line.split(' ');
    if (word && Number(n) > 0) counts.set(word, Number(n));
    if (word && tag) tags.set(word, tag);
  }
  return { counts, tags };
}

/**
 * The common words of the corpus (`counts`) that a word of `outside` starting inside them would
 * split, with their Taiwan forms: 采访 before 访问 (採存取題 for 采访问题 otherwise). A word whose
 * sense its neighbours tell keeps OpenCC's form, so a guard before it only changes how the two read
 * together; that is kept where the corpus holds the guard at least as often as the word (三天 before
 * 天干, 国内 before 内核), not before a commoner one (不支 before 支持 would read 不支持 as 不支 持).
 */
export function outsideGuards(
  outside: ReadonlyMap<string, string>,
  counts: ReadonlyMap<string, number>,
  table: ReadonlyMap<string, string>,
  chars: ReadonlyMap<string, string>,
  taiwanForm: (word: string) => string = taiwanWord,
  outsideForm: (word: string) => string = taiwanForm,
): Map<string, string> {
  const starts = new Map<string, string[]>();
  for (const word of outside.keys()) {
    for (let n = 1; n < word.length; n += 1) starts.set(word.slice(0, n), [...(starts.get(word.slice(0, n)) ?? []), word]);
  }
  const words = wordMap([...table, ...outside]);
  const guards = new Map<string, string>();
  for (const [word, n] of counts) {
    if (n < COMMON || !IDEOGRAPHS.test(word) || words.words.has(word)) continue;
    // A word that starts with one of them and reads otherwise as the corpus reads it, Taiwan's
    // forms included: 小范围 is 小 and 范围, not the nickname 小范 and 围.
    for (let n = word.length - 1; n > 1 && !guards.has(word); n -= 1) {
      if (!outside.has(word.slice(0, n))) continue;
      const form = outsideForm(word);
      if (convertWords(word, words, chars) !== form) guards.set(word, form);
    }
    for (let i = 1; i < word.length && !guards.has(word); i += 1) {
      for (const next of starts.get(word.slice(i)) ?? []) {
        if (next in SENSED_WORDS && n < (counts.get(next) ?? 0)) continue;
        const rest = next.slice(word.length - i);
        const form = taiwanForm(word);
        if (convertWords(word + rest, words, chars) !== form + convertWords(rest, words, chars)) guards.set(word, form);
      }
    }
  }
  return guards;
}

/**
 * The characters of `chars` that are Traditional characters too: those OpenCC converts from
 * Traditional (TSCharacters) or writes in a Traditional phrase (干擾, 天台, 公里).
 */
export function ambiguousCharacters(chars: ReadonlyMap<string, string>): string {
  const traditional = new Set([...keys(TSCharacters), ...keys(TSPhrases)].join(''));
  for (const entry of STPhrases.split('|')) for (const form of entry.split(' ').slice(1)) for (const ch of form) traditional.add(ch);
  return [...chars.keys()].filter((ch) => traditional.has(ch)).join('');
}

/** A word of the corpus this common is one that a text's likeliest reading may need beside the table's words. */
const CONTEXT = 1000;

/**
 * The common words of the corpus (held `least` times or more) that overlap a word of `table`, a
 * proper end of one being a proper start of the other: 请求 before 求签, 版本 before 本里. A text's
 * likeliest reading weighs them against the table's word, so that a rare word never takes a
 * character a commoner reading needs (请求签名 is 请求 and 签名, not 请, 求签 and 名). A word that
 * overlaps none of the table's words reads the same either way and is left out.
 */
export function contextWords(table: Iterable<string>, counts: ReadonlyMap<string, number>, least: number = CONTEXT): Set<string> {
  const starts = new Set<string>();
  const ends = new Set<string>();
  const words = new Set<string>();
  for (const word of table) {
    words.add(word);
    for (let k = 1; k < word.length; k += 1) {
      starts.add(word.slice(0, k));
      ends.add(word.slice(k));
    }
  }
  const found = new Set<string>();
  for (const [word, n] of counts) {
    if (n < least || words.has(word)) continue;
    // Characters alone weigh against words as jieba weighs them.
    if (word.length === 1 && /^[\u3400-\u9fff]$/.test(word)) found.add(word);
    if (!IDEOGRAPHS.test(word)) continue;
    for (let k = 1; k < word.length; k += 1) {
      if (starts.has(word.slice(k)) || ends.has(word.slice(0, k))) {
        found.add(word);
        break;
      }
    }
  }
  return found;
}

/**
 * A word's cost in a text's likeliest reading, as jieba weighs it: the negative logarithm of its
 * share of the corpus (`total` words), in halves of the logarithm's unit, a word the corpus lacks
 * counted once, which is also the cost of a character alone (`unknownCost`). Stored as one
 * character, COST_ZERO plus the cost.
 */
export function wordCost(n: number, total: number): number {
  return Math.round((Math.log(total) - Math.log(Math.max(n, 1))) * 2);
}

/**
 * The cost of a word the corpus lacks (a Taiwan form listed by hand, a name with its title, a rare
 * word of OpenCC's): a step less than its likeliest reading in pieces the corpus holds (`cost` of a
 * piece, undefined for one it lacks, whose characters then cost `unknown` each), so that it is read
 * whole rather than in its own pieces, but gives way to a commoner reading across its edges.
 */
export function listedCost(word: string, cost: (piece: string) => number | undefined, unknown: number): number {
  const best = new Array<number>(word.length + 1).fill(Infinity);
  best[0] = 0;
  for (let end = 1; end <= word.length; end += 1) {
    for (let start = Math.max(0, end - LONGEST_PIECE); start < end; start += 1) {
      if (end - start === word.length) continue;
      const piece = word.slice(start, end);
      const own = cost(piece) ?? (piece.length === 1 ? unknown : undefined);
      if (own !== undefined) best[end] = Math.min(best[end], best[start] + own);
    }
  }
  return Math.max(0, Math.min(best[word.length], unknown) - 1);
}

/** The costs of `words` as the page stores them: one character each, in the same order. */
export const costText = (words: Iterable<string>, cost: (word: string) => number) =>
  [...words].map((word) => String.fromCharCode(COST_ZERO + cost(word))).join('');

/** Common words by cost, "|" between, as the page stores them. */
export function costGroups(words: Iterable<string>, cost: (word: string) => number): Record<string, string> {
  const byCost = new Map<number, string[]>();
  for (const word of new Set(words)) byCost.set(cost(word), [...(byCost.get(cost(word)) ?? []), word]);
  return Object.fromEntries([...byCost].sort(([a], [b]) => a - b).map(([n, list]) => [String(n), list.sort().join('|')]));
}

/** The tables as the page receives them. */
export function wordTables(): {
  words: string;
  outsideWords: [string, string][];
  rareWords: RareWords;
  ambiguous: string;
  wordCosts: string;
  outsideCosts: string;
  rareCosts: string;
  context: Record<string, string>;
  unknownCost: number;
} {
  const { counts, tags } = corpusCounts();
  const chars = charMap(charTable());
  const { all, regional } = openCCWords();
  const count = (word: string) => counts.get(word) ?? 0;
  const table = keptWords(all, regional, count, chars);
  const outside = new Map(outsideWords());
  // Pieces are OpenCC's words, and characters alone read through the character table.
  const isWord = new Set(all);
  const pieceForm = (piece: string) => (piece.length === 1 ? (chars.get(piece) ?? piece) : taiwanWord(piece));
  let total = 0;
  for (const n of counts.values()) total += n;
  const form = (word: string) => corpusForm(word, (piece) => isWord.has(piece), count, total, pieceForm);
  const withOutside = new Set([...isWord, ...outside.keys()]);
  const outsidePiece = (piece: string) => outside.get(piece) ?? pieceForm(piece);
  const outsideForm = (word: string) => corpusForm(word, (piece) => withOutside.has(piece), count, total, outsidePiece);
  const guards = outsideGuards(outside, counts, table, chars, form, outsideForm);
  const read = crossingWords(counts, all, new Map([...table, ...guards, ...outside]), chars, form);
  const outsideTable = new Map([...table, ...guards, ...outside, ...read]);
  const rare = rareWords(all, counts, tags, outsideTable, chars);
  const kept = rareGuards(rare, [...counts.keys(), ...all], outsideTable, chars, form);
  const words = wordText(new Map([...table, ...guards]));
  const outsidePairs = [...outside, ...read, ...kept];
  const lexicon = [...outsideTable.keys(), ...kept.keys(), ...rare.words.map(([word]) => word)];
  const unknownCost = wordCost(1, total);
  const counted = (piece: string) => (count(piece) > 0 ? wordCost(count(piece), total) : undefined);
  const listed = new Map<string, number>();
  const costOf = (word: string) =>
    counted(word) ?? (word.length === 1 ? unknownCost : (listed.get(word) ?? listed.set(word, listedCost(word, counted, unknownCost)).get(word)!));
  return {
    words,
    outsideWords: outsidePairs,
    rareWords: rare,
    ambiguous: ambiguousCharacters(chars),
    wordCosts: costText(wordEntries(words).map(([word]) => word), costOf),
    outsideCosts: costText(outsidePairs.map(([word]) => word), costOf),
    rareCosts: costText(rare.words.map(([word]) => word), costOf),
    context: costGroups(contextWords(lexicon, counts), costOf),
    unknownCost,
  };
}

/** The interface's own words as pairs. */
export const ownWords = (): [string, string][] => Object.entries(WORDS).map(([word, [form]]) => [word, form]);

/** The build's provider of the virtual module. */
export function zhTWWordTablePlugin(): Plugin {
  let source: string | undefined;
  return {
    name: 'oxtaven-zh-tw-words',
    resolveId: (id) => (id === VIRTUAL_ID ? RESOLVED_ID : undefined),
    load(id) {
      if (id !== RESOLVED_ID) return undefined;
      if (source === undefined) {
        const { words, outsideWords, rareWords, ambiguous, wordCosts, outsideCosts, rareCosts, context, unknownCost } = wordTables();
        source = [
          `export const words = ${JSON.stringify(words)};`,
          `export const ownWords = ${JSON.stringify(ownWords())};`,
          `export const outsideWords = ${JSON.stringify(outsideWords)};`,
          `export const rareWords = ${JSON.stringify(rareWords)};`,
          `export const ambiguous = ${JSON.stringify(ambiguous)};`,
          `export const wordCosts = ${JSON.stringify(wordCosts)};`,
          `export const outsideCosts = ${JSON.stringify(outsideCosts)};`,
          `export const rareCosts = ${JSON.stringify(rareCosts)};`,
          `export const context = ${JSON.stringify(context)};`,
          `export const unknownCost = ${JSON.stringify(unknownCost)};`,
          '',
        ].join('\n');
      }
      return source;
    },
  };
}
