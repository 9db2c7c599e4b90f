import STPhrases from 'opencc-js/dict/STPhrases';
import * as OpenCC from 'opencc-js/cn2t';
import * as OpenCCBack from 'opencc-js/t2cn';
import { describe, expect, it } from 'vitest';
import { jiebaWordList, characterFrequencies } from '../../scripts/zhTWCharTable';
import { translateText, translateWritten } from './dictionaries';
import { readings } from './zhTWCorpusMeasure';
import './zhTWForTests';

// Every common Simplified character that Taiwan writes with more than one Traditional form, each
// form in a sentence of everyday wording, read on both paths a text from outside takes (the support
// thread and a gateway reply). `{a|b}`: either reading is right.
const CHARACTER_SENSES: Readonly<Record<string, readonly (readonly [string, string])[]>> = {
  个: [['三个人一起去', '三個人一起去']],
  出: [['这出戏很精彩', '這齣戲很精彩'], ['出门记得带伞', '出門記得帶傘']],
  于: [['关于这件事', '關於這件事'], ['于先生你好', '于先生你好'], ['范晓明和于静已经到了', '范曉明和于靜已經到了'], ['金额小于 10 元', '金額小於 10 元']],
  后: [['三天后再来', '三天後再來'], ['皇后和国王', '皇后和國王']],
  发: [['我去理发了', '我去理髮了'], ['他最近掉发很严重', '他最近掉髮很嚴重'], ['她的发质很好', '她的髮質很好'], ['理完发去吃饭', '理完髮去吃飯'], ['发票丢了怎么办', '發票丟了怎麼辦'], ['她的头发很长', '她的頭髮很長'], ['发现一个问题', '發現一個問題'], ['发卡行拒绝了交易', '發卡行拒絕了交易']],
  里: [['新版本里没有这个选项', '新版本裡沒有這個選項'], ['这里离山脚还有十多里路', '這裡離山腳還有十多里路'], ['公司里路由器坏了', '公司裡路由器壞了'], ['走了五公里', '走了五公里'], ['家里没人', '家裡沒人']],
  面: [['中午吃一碗面', '中午吃一碗麵'], ['来一份番茄鸡蛋面', '來一份番茄雞蛋麵'], ['桌面上很乱', '桌面上很亂'], ['我们见面吧', '我們見面吧']],
  同: [['我同意', '我同意']],
  家: [['我回家了', '我回家了'], ['买了一套家具', '買了一套{家具|傢俱}']],
  表: [['我的手表坏了', '我的手錶壞了'], ['请填这张表', '請填這張表']],
  当: [['当时我不在', '當時我不在'], ['叮当一声', '叮噹一聲']],
  只: [['我只要一杯水', '我只要一杯水'], ['一只小狗', '一隻小狗'], ['这只猫很胖', '這隻貓很胖'], ['那只鞋找不到了', '那隻鞋找不到了'], ['这只能说明他很忙', '這只能說明他很忙'], ['订单只保留一年', '訂單只保留一年']],
  制: [['公司的制度很严格', '公司的制度很嚴格'], ['手工制作的', '手工製作的']],
  合: [['我们合作吧', '我們合作吧']],
  向: [['向左转', '向左轉'], ['他是我们的向导', '他是我們的嚮導']],
  并: [['他来了并且带了礼物', '他來了並且帶了禮物'], ['两个部门合并了', '兩個部門合併了']],
  回: [['我马上回来', '我馬上回來'], ['巡回演出', '巡迴演出']],
  系: [['系好鞋带', '繫好鞋帶'], ['鞋带老是系不紧', '鞋帶老是繫不緊'], ['他在系里上课', '他在系裡上課'], ['这跟我没关系', '這跟我沒關係'], ['请联系客服', '請{聯繫|聯絡}客服']],
  别: [['你别着急', '你別著急'], ['天冷别着凉', '天冷別著涼'], ['他胸前别着一朵花', '他胸前別著一朵花'], ['心里有点别扭', '心裡有點彆扭']],
  几: [['现在几点了', '現在幾點了'], ['茶几上有书', '茶几上有書']],
  术: [['这是技术问题', '這是技術問題']],
  布: [['这块布很软', '這塊布很軟'], ['会场布置好了', '會場{佈置|布置}好了']],
  党: [['他是党员', '他是黨員']],
  干: [['衣服还没干', '衣服還沒乾'], ['他把酒一口喝干了', '他把酒一口喝乾了'], ['这些干香菇要泡一下', '這些乾香菇要泡一下'], ['把虾干泡一下', '把蝦乾泡一下'], ['你钓鱼干嘛', '你釣魚幹嘛'], ['你到底想干什么', '你到底想幹什麼'], ['我在干活', '我在幹活'], ['来，干杯', '來，乾杯'], ['不要干扰他', '不要干擾他'], ['嗓子有点干', '嗓子有點乾']],
  历: [['看看日历', '看看日曆'], ['他的经历很丰富', '他的經歷很豐富']],
  台: [['台风来了', '颱風來了'], ['去柜台结账', '去{櫃檯|櫃台}結帳'], ['这台电脑很快', '這{台|臺}電腦很快']],
  游: [['我们去游泳', '我們去游泳'], ['这个游戏很好玩', '這個遊戲很好玩']],
  团: [['旅游团明天出发', '旅遊團明天出發']],
  克: [['克服困难', '克服困難'], ['他们八字相克', '他們八字相剋']],
  价: [['价格很贵', '價格很貴']],
  周: [['下周一见', '下{週|周}一見'], ['周围很安静', '周圍很安靜']],
  准: [['准备好了吗', '準備好了嗎'], ['老板批准了', '老闆批准了'], ['闲人不准入内', '閒人不准入內'], ['这个表走得不准', '這個{表|錶}走得不準'], ['说不准他明天就来了', '說不準他明天就來了']],
  复: [['这个问题很复杂', '這個問題很複雜'], ['身体恢复了', '身體恢復了']],
  划: [['周末去划船', '{週|周}末去划船'], ['这样很划算', '這樣很划算'], ['先划分区域', '先劃分區域']],
  // Fewer words of OpenCC's, as everyday as the rest.
  冲: [['我刚冲了一杯奶茶', '我剛沖了一杯奶茶'], ['马桶冲不下去', '馬桶沖不下去'], ['这笔款项已冲正', '這筆款項已沖正'], ['两个方案有冲突', '兩個方案有衝突'], ['他冲了个澡', '他沖了個澡']],
  松: [['鞋带松了', '鞋帶鬆了'], ['听到消息他松了口气', '聽到{消息|訊息}他鬆了口氣'], ['山上有很多松树', '山上有很多松樹']],
  刮: [['昨晚刮了一夜的大风', '昨晚颳了一夜的大風'], ['他在刮胡子', '他在刮鬍子']],
  范: [['范晓明先到了', '范曉明先到了'], ['这次考试的范围很大', '這次考試的範圍很大'], ['他是大家的模范', '他是大家的模範']],
  折: [['本月账单折合人民币约 30 元', '本月帳單折合人民幣約 30 元'], ['全场打八折', '全場打八折'], ['这把椅子可以折叠', '這把椅子可以摺疊']],
  签: [['请求签名无效', '請求簽名無效'], ['在庙里求了一支签', '在廟裡求了一支籤'], ['他给了我一支签字笔', '他給了我一支簽字筆'], ['年会上抽签', '年會上抽籤'], ['合同明天再签', '合{同|約}明天再簽']],
  钟: [['现在几点钟', '現在幾點鐘'], ['钟先生你好', '鍾先生你好']],
  卷: [['他把袖子卷起来', '他把袖子捲起來'], ['她去烫了个卷', '她去燙了個捲'], ['试卷发下来了', '試卷發下來了']],
  坛: [['奶奶腌了两坛泡菜', '奶奶醃了兩罈泡菜'], ['花坛里种满了花', '花壇裡種滿了花']],
  托: [['我托朋友买了票', '我託朋友買了票'], ['服务员托着盘子', '服務員托著盤子']],
  困: [['我有点困了', '我有點睏了'], ['他困得睁不开眼', '他睏得睜不開眼'], ['被困在电梯里了', '被困在電梯裡了']],
};

// Two words with a character's sense in them: 对象 (a partner or the people a thing is for, or a
// program's object) and 支持 (backing someone, or software's support).
const WORD_SENSES: readonly (readonly [string, string])[] = [
  ['本活动的适用对象为新用户', '本活動的適用對象為新{用戶|使用者}'],
  ['对象存储的对象已删除', '物件儲存的物件已刪除'],
  ['我对象今天生日', '我對象今天生日'],
  ['我支持你', '我支持你'],
  ['谢谢大家的支持', '謝謝大家的支持'],
  ['这个型号支持快充吗？', '這個型號支援快充嗎？'],
];

/**
 * The common characters that OpenCC's Taiwan conversion writes with more than one Traditional form:
 * each form one that OpenCC takes back to the same character, written by `least` words of its
 * phrase data or more, of a character the corpus behind jieba's word list holds `often` times.
 */
function characterForms(least: number, often: number): Map<string, string[]> {
  const taiwan = OpenCC.Converter({ from: 'cn', to: 'twp' });
  const back = OpenCCBack.Converter({ from: 't', to: 'cn' });
  const frequencies = characterFrequencies(jiebaWordList());
  const forms = new Map<string, Map<string, number>>();
  for (const entry of STPhrases.split('|')) {
    const word = entry.split(' ')[0];
    if (!/^[\u3400-\u9fff]{2,}$/.test(word)) continue;
    const form = [...taiwan(word)];
    if (form.length !== word.length) continue;
    [...word].forEach((ch, i) => {
      if (back(form[i]) !== ch) return;
      const seen = forms.get(ch) ?? forms.set(ch, new Map()).get(ch)!;
      seen.set(form[i], (seen.get(form[i]) ?? 0) + 1);
    });
  }
  return new Map(
    [...forms]
      .filter(([ch]) => (frequencies.get(ch) ?? 0) >= often)
      .map(([ch, seen]) => [ch, [...seen].filter(([, n]) => n >= least).map(([form]) => form)] as const)
      .filter(([, list]) => list.length > 1),
  );
}

describe('the senses of characters Taiwan writes two ways', () => {
  it('cover every common character that OpenCC writes with more than one Traditional form', () => {
    const forms = characterForms(5, 50_000);
    expect(forms.size).toBeGreaterThan(25);
    expect([...forms.keys()].filter((ch) => !(ch in CHARACTER_SENSES))).toEqual([]);
  }, 60_000);

  it.each(Object.entries(CHARACTER_SENSES).flatMap(([ch, rows]) => rows.map(([source, shown]) => [ch, source, shown] as const)))(
    '%s: %j reads %j on both paths',
    (_, source, shown) => {
      expect(readings(shown)).toContain(translateWritten(source, 'zh-TW'));
      expect(readings(shown)).toContain(translateText(source, 'zh-TW'));
    },
  );

  it.each(WORD_SENSES)('%j reads %j on both paths', (source, shown) => {
    expect(readings(shown)).toContain(translateWritten(source, 'zh-TW'));
    expect(readings(shown)).toContain(translateText(source, 'zh-TW'));
  });
});
