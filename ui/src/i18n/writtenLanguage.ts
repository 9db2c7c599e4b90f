import type { Language } from './tables';

// The language of a text people or servers wrote, for the `lang` of the element that shows it, so
// that a browser breaks its lines and picks its font as that language asks whatever the interface
// language: a Chinese support answer in the Japanese interface breaks anywhere as Chinese does, not
// only at punctuation, and is drawn in a Chinese face.
//
// Simplified and Traditional Chinese are told apart by the commonest characters that the two
// scripts write differently (国 and 國, 这 and 這 ...): some 170 pairs, enough for any sentence of
// a few words, small enough to stay out of the zh-TW chunk. Characters that Traditional writes too
// in other words (于, 后, 里, 干, 台, 并, 准) are left out.
const SIMPLIFIED =
  '国为这个来会时学说们发对长过业经门动进区开产军还种现机体与当两实关从内没将员东头间无见战点场数样问万级应资务气汉总电声设义统处马儿领队计别权话报给变书华议称决张导术结师达题条规县风运组听济党论强黄选记却职号类传带农边联广质阳难历专认车举线团备争众连调转该尔让较际亲单红约亚则属积图装许参观鱼办复请谢么钱码邮账订购买费户试帮吗换错误录载网络脑视频语';
const TRADITIONAL =
  '國為這個來會時學說們發對長過業經門動進區開產軍還種現機體與當兩實關從內沒將員東頭間無見戰點場數樣問萬級應資務氣漢總電聲設義統處馬兒領隊計別權話報給變書華議稱決張導術結師達題條規縣風運組聽濟黨論強黃選記卻職號類傳帶農邊聯廣質陽難歷專認車舉線團備爭眾連調轉該爾讓較際親單紅約亞則屬積圖裝許參觀魚辦復請謝麼錢碼郵帳訂購買費戶試幫嗎換錯誤錄載網絡腦視頻語';

/** The pairs the script is told by, for the test that holds them to the zh-TW character table. */
export const SCRIPT_PAIRS: readonly (readonly [string, string])[] = [...SIMPLIFIED].map((ch, i) => [ch, TRADITIONAL[i]]);

const simplified = new Set(SIMPLIFIED);
const traditional = new Set(TRADITIONAL);
const KANA = /[\u3040-\u30ff\u31f0-\u31ff]/;
const HANGUL = /[\u1100-\u11ff\u3130-\u318f\uac00-\ud7af]/;
const HAN = /[\u3400-\u9fff\uf900-\ufaff]/;

/**
 * The `lang` of `text` as the interface shows it in `shown`: "ja" with kana, "ko" with Hangul,
 * "zh-Hant" or "zh-Hans" for Chinese by the characters it holds (Traditional in the zh-TW
 * interface, which converts what people wrote), and none for a text of other scripts, which
 * follows the interface.
 */
export function writtenLanguage(text: string, shown: Language): string | undefined {
  if (KANA.test(text)) return 'ja';
  if (HANGUL.test(text)) return 'ko';
  if (!HAN.test(text)) return undefined;
  if (shown === 'zh-TW') return 'zh-Hant';
  let lean = 0;
  for (const ch of text) lean += simplified.has(ch) ? 1 : traditional.has(ch) ? -1 : 0;
  return lean < 0 ? 'zh-Hant' : 'zh-Hans';
}
