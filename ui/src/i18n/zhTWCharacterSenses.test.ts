import STPhrases from 'opencc-js/dict/STPhrases';
import * as OpenCC from 'opencc-js/cn2t';
import * as OpenCCBack from 'opencc-js/t2cn';
import { describe, expect, it } from 'vitest';
import { translateText, translateWritten } from './dictionaries';
import { readings } from './zhTWCorpusMeasure';
import { CHARACTER_SENSES } from './__fixtures__/characterSenses';
import './zhTWForTests';

// Each Simplified character that OpenCC writes with more than one Traditional form, each form in
// a sentence of everyday wording, read on both paths a text from outside takes (the support thread
// and a gateway reply).

// Two words with a character's sense in them: 对象 (a partner or the people a thing is for, or a
// program's object) and 支持 (the backing people give, or help and a capability offered).
const WORD_SENSES: readonly (readonly [string, string])[] = [
  ['本活动的适用对象为新用户', '本活動的適用對象為新{用戶|使用者}'],
  ['对象存储的对象已删除', '物件儲存的物件已刪除'],
  ['我对象今天生日', '我對象今天生日'],
  ['我支持你', '我支持你'],
  ['谢谢大家的支持', '謝謝大家的支持'],
  ['这个型号支持快充吗？', '這個型號支援快充嗎？'],
  // The backing people give, beside another kind of it or by the people who give it.
  ['谢谢大家一直以来的信任和支持！', '謝謝大家一直以來的信任和支持！'],
  ['感谢各位的包容和支持', '感謝各位的包容和支持'],
  ['感谢老客户的理解与支持', '感謝老客戶的理解與支持'],
  ['有了家人的鼓励和支持', '有了家人的鼓勵和支持'],
  ['得到了大多数人的支持', '得到了大多數人的支持'],
  ['非常感谢周经理的支持', '非常感謝周經理的支持'],
  ['大家都支持你的建议', '大家都支持你的建議'],
  ['支持率下降，他快支持不住了', '支持率下降，他快支持不住了'],
  // Help or a capability sent or offered.
  ['总部会派人来支持我们', '總部會派人來支援我們'],
  ['暂不支持该格式，也不支持批量上传', '暫不支援該格式，也不支援批次上傳'],
  ['如需技术支持，请联系客服', '如需技術支援，請聯絡客服'],
  ['谢谢，系统的支持范围见文档', '謝謝，系統的支援範圍見文件'],
  // Already Traditional: left as written.
  ['謝謝大家一直以來的信任和支持！', '謝謝大家一直以來的信任和支持！'],
  ['本軟體支援深色模式，週限額每週一恢復', '本軟體支援深色模式，週限額每週一恢復'],
];

/**
 * The characters that OpenCC's Taiwan conversion writes with more than one Traditional form: each
 * form one that OpenCC takes back to the same character, as the words of its phrase data write it.
 * opencc-js keeps one form per character in its character data, so its phrase data is where the
 * other forms show.
 */
function characterForms(): Map<string, readonly string[]> {
  const taiwan = OpenCC.Converter({ from: 'cn', to: 'twp' });
  const back = OpenCCBack.Converter({ from: 't', to: 'cn' });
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
    [...forms].map(([ch, seen]) => [ch, [...seen.keys()]] as const).filter(([, list]) => list.length > 1),
  );
}

describe('the senses of characters Taiwan writes two ways', () => {
  it('cover every character that OpenCC writes with more than one Traditional form', () => {
    const forms = characterForms();
    expect(forms.size).toBeGreaterThan(200);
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
