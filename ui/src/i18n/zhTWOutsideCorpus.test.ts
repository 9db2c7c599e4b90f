import * as OpenCC from 'opencc-js/cn2t';
import { describe, expect, it } from 'vitest';
import { againstTheRules, outsideTexts } from './__fixtures__/outsideTexts';
import { supportChatTexts } from './__fixtures__/supportChatTexts';
import { weekAndBackingTexts } from './__fixtures__/weekAndBackingTexts';
import { translateText, translateWritten } from './dictionaries';
import { createZhTWConversion } from './zhTWConversion';
import { charMap, wordEntries, wordMap } from './zhTWWords';
import './zhTWForTests';
import { readings, runsApart, type Apart, type Corpus } from './zhTWCorpusMeasure';
import { SENSED_WORDS } from './zhTWSenses';
import { charPairs, wordTables } from './zhTWTables';

// The words whose sense the words around them decide (zhTWSenses.ts) must never make a text worse
// than the phrase table alone makes it: a reading is taken only where its context is sure. Measured
// on texts from outside written apart from the rules (see the fixture), as wrong words against the
// form a Taiwanese reader expects; OpenCC's own conversion is counted beside them.

const openCC = OpenCC.Converter({ from: 'cn', to: 'twp' });
/** OpenCC's Taiwan form of a text, with 帳 for 賬 as the page writes it. */
const openCCAlone = (text: string) => openCC(text).replaceAll('賬', '帳');
/** The page's conversion of a text from outside, as the support thread shows it. */
const withSenses = (text: string) => translateWritten(text, 'zh-TW');
/** The same text as a gateway reply or a native failure's detail, through the patterns and splitters. */
const asReply = (text: string) => translateText(text, 'zh-TW');
/** The same tables read without the sense rules: each word with two senses, and each rare word, in its table form. */
const tableAlone = (() => {
  const words = wordEntries(wordTables.words);
  const { outside } = createZhTWConversion({
    chars: charMap(charPairs),
    words: wordMap(words),
    own: wordMap(wordTables.ownWords),
    outside: wordMap([...words, ...wordTables.outsideWords, ...wordTables.rareWords.words]),
    ambiguous: new Set(wordTables.ambiguous),
  });
  return outside;
})();

/**
 * The wrong words of `shown` against `right`: the runs of characters where a longest common
 * subsequence leaves them apart, a character read into the wrong word (內核對 as 核心對: one
 * missing before 核, one extra after it) counting once.
 */
function wrongRuns(shown: string, right: string): number {
  const runs = runsApart(shown, right);
  const shifted = (one: Apart, next: Apart) =>
    next.gap === 1 && ((one.extra.length === 0 && next.missing.length === 0) || (one.missing.length === 0 && next.extra.length === 0));
  return runs.filter((run, n) => n === 0 || !shifted(runs[n - 1], run)).length;
}

/** Wrong words of `shown` against the closest of the readings `expected` allows. */
const wrongWords = (shown: string, expected: string) => Math.min(...readings(expected).map((right) => wrongRuns(shown, right)));

// The texts of each corpus that OpenCC's own conversion gets right and the page does not, for one
// reason only, each text held here by name.
//
// The interface's own wording, which texts from outside take too on purpose (zhTWOutsideWords.ts):
// every character of these is right, the word is the one Taiwan's software writes where the corpus
// writer expected the mainland one (提領 for 提现, 驗證 for 校验, 目前 for 当前, 開立 and 電子郵件
// for 开具 and 邮箱, 扣款 for 扣费).
const OWN_WORDING: ReadonlyMap<Corpus, readonly string[]> = new Map([
  [outsideTexts, ['您的提现申请已经通过，预计 1-3 个工作日到账。', '验证码校验未通过。', '金额小于 1 元无法提现。', '每天限制提现三次。']],
  [supportChatTexts, ['限流：当前排队人数较多，请稍候', '发票已开具，请到邮箱查收', '本次扣费 3 次，剩余 97 次']],
  [weekAndBackingTexts, ['上周的订单已经全部发货。', '限额每周重置一次，下次重置时间是周三。']],
]);

describe('zh-TW texts from outside, with and without the sense rules', () => {
  it('counts wrong words the way a reader would', () => {
    expect(wrongWords('申請透過後', '申請通過後')).toBe(1);
    expect(wrongWords('請透過微信', '請{透過|通過}微信')).toBe(0);
    expect(wrongWords('10 分鐘核心對', '10 分鐘內核對')).toBe(1);
    expect(wrongWords('伺服器併發數', '伺服器{並發|並行}數')).toBe(1);
    expect(wrongWords('頭發與乾淨', '頭髮與乾淨')).toBe(1);
    expect(wrongWords('頭發與干淨', '頭髮與乾淨')).toBe(2);
  });

  // The corpus written apart from the rules, the texts written against them after, and a corpus of
  // support chat with names and nicknames, gateway replies and payment notes written apart from them.
  it.each([
    ['written apart from the rules', outsideTexts, 150],
    ['written against the rules', againstTheRules, 20],
    ['of support chat written apart from the rules', supportChatTexts, 100],
    ['of weeks and backing written before the rules for them were read', weekAndBackingTexts, 90],
  ] as const)('never makes a text %s wrong that the phrase table alone gets right', (name, texts, least) => {
    expect(texts.length).toBeGreaterThanOrEqual(least);
    const rows = texts.map(([source, expected]) => {
      const senses = withSenses(source);
      const reply = asReply(source);
      const alone = tableAlone(source);
      const opencc = openCCAlone(source);
      return { source, senses, reply, alone, opencc, wrong: [senses, alone, opencc, reply].map((shown) => wrongWords(shown, expected)) };
    });
    const words = (path: number) => rows.reduce((sum, row) => sum + row.wrong[path], 0);
    const wrongTexts = (path: number) => rows.filter((row) => row.wrong[path] > 0).length;
    console.log(
      `zh-TW texts from outside ${name}: ${rows.length}. Wrong words (texts): with the sense rules ${words(0)} (${wrongTexts(0)}), ` +
        `as a gateway reply ${words(3)} (${wrongTexts(3)}), the phrase table alone ${words(1)} (${wrongTexts(1)}), OpenCC's own conversion ${words(2)} (${wrongTexts(2)})`,
    );
    // Where OpenCC's own conversion is right and the page is not, the table or Taiwan's own forms
    // differ from it (提領 for 提现, a word the table lacks); shown, and held below.
    const openCCRight = rows.filter((row) => row.wrong[2] === 0 && (row.wrong[0] > 0 || row.wrong[3] > 0));
    if (openCCRight.length > 0) console.log(openCCRight.map(({ source, senses, opencc }) => `${source} → ${senses} (OpenCC ${opencc})`).join('\n'));
    for (const path of [0, 3]) {
      const worse = rows.filter((row) => row.wrong[1] === 0 && row.wrong[path] > 0).map(({ source, senses, reply, alone }) => ({ source, senses, reply, alone }));
      expect(worse).toEqual([]);
    }
    // The rules are there to be right more often than the table.
    if (texts !== againstTheRules) expect(words(0)).toBeLessThan(words(1));
    if (texts === supportChatTexts || texts === weekAndBackingTexts) {
      // A gateway reply reads as the support thread reads the same text.
      expect(rows.filter((row) => row.reply !== row.senses).map(({ source, senses, reply }) => ({ source, senses, reply }))).toEqual([]);
    }
    expect(openCCRight.map(({ source }) => source).sort()).toEqual([...(OWN_WORDING.get(texts) ?? [])].sort());
  }, 60_000);

  // A gateway reply or a native failure whose action the interface knows keeps its phrase, and the
  // detail after it reads as any text from outside.
  it.each([
    ['创建安装目录失败：于总说好的', '建立安裝目錄失敗：于總說好的'],
    ['创建安装目录失败：權限不足，請聯絡管理員', '建立安裝目錄失敗：權限不足，請聯絡管理員'],
  ])('as a gateway reply %j reads %j', (source, shown) => expect(asReply(source)).toBe(shown));

  // A character alone keeps the character table's form, which is OpenCC's but where the page writes
  // its own (签 signs, 簽, where OpenCC's character alone is a lot drawn, 籤).
  it('keep OpenCC’s form of each word with two senses wherever no sense is sure', () => {
    const chars = charMap(charPairs);
    const alone = (word: string) => (word.length === 1 ? (chars.get(word) ?? word) : openCCAlone(word));
    expect(Object.entries(SENSED_WORDS).filter(([word, { form }]) => alone(word) !== form)).toEqual([]);
  });

  it('leaves a text already in Traditional Chinese exactly as written, as a support message and as a gateway reply', () => {
    const traditional = [...outsideTexts, ...supportChatTexts, ...weekAndBackingTexts]
      .filter(([source, expected]) => source === expected && source !== openCCAlone(source))
      .map(([source]) => source);
    expect(traditional.length).toBeGreaterThan(25);
    expect(traditional.filter((source) => withSenses(source) !== source)).toEqual([]);
    expect(traditional.filter((source) => asReply(source) !== source)).toEqual([]);
  });

  // A word is read where it stands: a longer match never takes a character from the next word,
  // a word with two senses takes the one its neighbours call for, and a surname after a title or in
  // a nickname stays a name; on both paths. The other reading stays where it is meant.
  it.each([
    ['客服小于：您的退款已經處理好了', '客服小于：您的退款已經處理好了'],
    ['于總：好的', '于總：好的'],
    ['于总：好的', '于總：好的'],
    ['客服小于 · 已读', '客服小于 · 已讀'],
    ['你别着急', '你別著急'],
    ['十几分钟后就到', '十幾分鐘後就到'],
    ['我对象说周末回来', '我對象說週末回來'],
    ['对象存储的对象已删除', '物件儲存的物件已刪除'],
    ['我先冲杯咖啡', '我先沖杯咖啡'],
    ['别冲动', '別衝動'],
    ['代码合并冲突', '程式碼合併衝突'],
    ['新品发布会', '新品發表會'],
    ['合同到期要再签', '合同到期要再簽'],
    ['抽签和标签', '抽籤和標籤'],
    ['于姐和阿范、范范、小涂都在', '于姐和阿范、范范、小涂都在'],
    ['涂老师：作业收到了', '涂老師：作業收到了'],
    ['请发给小于，她来处理', '請發給小于，她來處理'],
    ['金额小于 10 元', '金額小於 10 元'],
    ['关于姐姐的事', '關於姐姐的事'],
    ['小范围测试', '小範圍測試'],
    ['客服小范：请稍等', '客服小范：請稍等'],
    ['涂料和糊涂', '塗料和糊塗'],
    ['他有只狗，没有只读权限', '他有隻狗，沒有唯讀權限'],
    ['中文系好像没人', '中文系好像沒人'],
    ['错误代码 1001，请把代码发给我们', '錯誤代碼 1001，請把程式碼發給我們'],
  ])('%j reads %j on every path', (source, shown) => {
    expect(withSenses(source)).toBe(shown);
    expect(asReply(source)).toBe(shown);
  });

  // Each class of text that the sense rules once made wrong, where the table alone reads it right
  // or the context is sure.
  it.each([
    // 通过 passing a review, after a word that merely ends in 请, 经, 能 or 以.
    ['申请通过后会通知您', '申請通過後會通知您'],
    ['您的申请已经通过', '您的申請已經通過'],
    ['这次能通过吗？', '這次能通過嗎？'],
    ['老板说可以通过', '老闆說可以通過'],
    ['小程序已通过微信审核', '小程式已通過微信審核'],
    ['请通过邮件联系我们', '請透過郵件聯絡我們'],
    ['您已通过邮箱验证', '您已通過電子郵件驗證'],
    // 并 "and" before 发 with what is sent and where; concurrency elsewhere.
    ['整理好并发我一份', '整理好並發我一份'],
    ['核对无误后并发回给您', '核對無誤後並發回給您'],
    ['请截图并发在群里', '請截圖並發在群裡'],
    ['高并发给您带来不便，敬请谅解', '高併發給您帶來不便，敬請諒解'],
    ['并发到 1000 就超时', '併發到 1000 就逾時'],
    ['支持并发邮件发送', '支援併發郵件傳送'],
    // 内 ending a time before 核对, 核实, 核查; the kernel elsewhere.
    ['客服会在 10 分钟内核对您的订单', '客服會在 10 分鐘內核對您的訂單'],
    ['我们会在 2 小时内核实', '我們會在 2 小時內核實'],
    ['财务会在一周内核查', '財務會在一週內核查'],
    ['内核对象泄漏', '核心物件洩漏'],
    ['国内核心服务已恢复', '國內核心服務已恢復'],
    // 支持 after 也 or 都: a feature supported is 支援 as the table has it; backing an idea is sure.
    ['Windows 和 macOS 都支持', 'Windows 和 macOS 都支援'],
    ['我们也支持支付宝付款', '我們也支援支付寶付款'],
    ['老板也支持这个决定', '老闆也支持這個決定'],
    ['这个型号支持快充吗？', '這個型號支援快充嗎？'],
    ['谢谢大家一直以来的支持', '謝謝大家一直以來的支持'],
    // 于 as a name where only a name fits what follows; the preposition elsewhere.
    ['您好，我是客服小于，很高兴为您服务', '您好，我是客服小于，很高興為您服務'],
    ['在线客服小于 3 人时会排队', '線上客服小於 3 人時會排隊'],
    ['这事你问老于就行', '這事你問老于就行'],
    ['他这人老于世故', '他這人老於世故'],
    ['于总，合同已发您邮箱', '于總，合同已發您電子郵件'],
    ['会议将于总部举行', '會議將於總部舉行'],
    ['金额小于 1 元无法提现', '金額小於 1 元無法提領'],
    // 后台: running in the background is 背景 where that is sure; elsewhere the table's 後臺.
    ['App 一到后台就被杀掉了', 'App 一到背景就被殺掉了'],
    ['微信挂在后台收不到消息', '微信掛在背景收不到訊息'],
    ['后台自动审核通过', '後臺自動審核通過'],
    ['请在后台下载发票', '請在後臺下載發票'],
    ['正在后台下载更新', '正在背景下載更新'],
    // 干 of a thing that dries is 乾; doing keeps 幹, and 干净 its own word.
    ['衣服还没干，先别收', '衣服還沒乾，先別收'],
    ['头发已经干了', '頭髮已經乾了'],
    ['这活我还没干', '這活我還沒幹'],
    ['衣服还没干净', '衣服還沒乾淨'],
    // 会话 of a sign-in is never 對話.
    ['会话即将过期，请重新登录', '會話即將過期，請重新登入'],
    ['会话状态异常', '會話狀態異常'],
    // A message already in Traditional Chinese, judged as a whole.
    ['您好，我是客服小于，已為您處理退款。', '您好，我是客服小于，已為您處理退款。'],
    ['客服小于：好的。', '客服小于：好的。'],
    // Characters both scripts write are no sign of Traditional: 吃 is the form of the variant 喫.
    ['中午吃了碗牛肉面。', '中午吃了碗牛肉麵。'],
  ])('%j reads %j', (source, shown) => expect(withSenses(source)).toBe(shown));
});
