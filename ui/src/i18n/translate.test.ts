import { describe, expect, it } from 'vitest';
import { traditionalForm } from '../../scripts/zhTWCharTable';
import { tables, translateText } from './dictionaries';
import './zhTWForTests';
import { charPairs } from './zhTWTables';
import { collectTables, DICTIONARY_LANGUAGES, normalizeKey } from './tables';
import { PLACEHOLDER } from './plural';
import { createHasTranslation, createTranslateText } from './translate';
import { createZhTWConversion } from './zhTWConversion';
import { charMap, wordEntries, wordMap } from './zhTWWords';

// A small set of tables with the shapes the real ones have.
const sample = collectTables(
  {
    './phrases/b.ts': {
      phrases: { 深色: ['Dark', 'ダーク', '다크'], 次: [' calls', ' 回', '회'] },
      patterns: [[/^始终使用(.+)外观$/, 'Always use {1} appearance', '常に{1}外観を使用', '항상 {1} 모드 사용']],
    },
    './phrases/a.ts': {
      phrases: {
        订单: ['Orders', '注文', '주문'],
        刷新: ['Refresh', '更新', '새로 고침', '重新整理'],
        '额度 不足': ['Low credits', 'クレジット不足', '크레딧 부족'],
      },
      patterns: [
        [/^已登录：(.+)$/, 'Signed in: {1}', 'ログイン中：{1}', '로그인됨: {1}', '已登入：{1}'],
        [/^额度不足，仅剩 ([\d,]+) 次$/, 'Low credits: only {1} calls left', 'クレジット不足：残り {1} 回', '크레딧 부족: {1}회 남음'],
        [/^(\d+)年(\d+)月(\d+)日 (\d+):(\d+)$/, '{1}-{2}-{3} {4}:{5}', '{1}年{2}月{3}日 {4}:{5}', '{1}. {2}. {3}. {4}:{5}'],
      ],
    },
  },
  { 简体中文: '簡體中文' },
);
const sampleZhTW = createZhTWConversion({ chars: charMap('单單发發订訂龙龍'), words: wordMap([]), own: wordMap([]), outside: wordMap([]), ambiguous: new Set() });
const translate = createTranslateText(sample, () => sampleZhTW);

describe('translate text', () => {
  it.each([
    ['  订单  ', 'en', '  Orders  '],
    ['额度   不足', 'en', 'Low credits'],
    ['额度不足，仅剩 1,234 次', 'en', 'Low credits: only 1,234 calls left'],
    ['2025年3月4日 09:05', 'en', '2025-3-4 09:05'],
    ['2025年3月4日 09:05', 'ja', '2025年3月4日 09:05'],
    ['始终使用深色外观', 'en', 'Always use Dark appearance'],
    ['始终使用深色外观', 'ko', '항상 다크 모드 사용'],
    ['次', 'en', ' calls'],
    ['订单；刷新', 'en', 'Orders; Refresh'],
    ['订单 · 刷新 · 深色', 'ja', '注文 · 更新 · ダーク'],
    ['没有这条', 'en', '没有这条'],
    ['ChatGPT', 'ja', 'ChatGPT'],
    ['65%', 'ko', '65%'],
    ['订单', 'zh-CN', '订单'],
    ['刷新', 'zh-TW', '重新整理'],
    ['  订单发龙 ', 'zh-TW', '  訂單發龍 '],
    ['简体中文', 'zh-TW', '簡體中文'],
    // zh-TW reads the patterns too: the template gives the fixed text's Taiwan form, or without one
    // the fixed text converts character by character, and each capture is converted in turn.
    ['已登录：me@example.com', 'zh-TW', '已登入：me@example.com'],
    ['已登录：刷新', 'zh-TW', '已登入：重新整理'],
    ['订单发龙 · 刷新', 'zh-TW', '訂單發龍 · 重新整理'],
    ['始终使用刷新外观', 'zh-TW', '始终使用重新整理外观'],
    ['始终使用订单外观', 'zh-TW', '始终使用訂單外观'],
    ['龙始终使用刷新外观', 'zh-TW', '龍始终使用刷新外观'],
  ] as const)('%j in %s is %j', (text, language, shown) => {
    expect(translate(text, language)).toBe(shown);
  });

  it('keeps a text untouched, white space included, when nothing changes', () => {
    expect(translate(' 没有   这条 ', 'en')).toBe(' 没有   这条 ');
  });

  it('stops splitting a compound text at a fixed depth', () => {
    const many = Array.from({ length: 5000 }, () => '订单').join('；');
    const shown = translate(many, 'en');
    expect(shown.startsWith('Orders; Orders; ')).toBe(true);
    expect(shown.endsWith('订单')).toBe(true);
  });
});

describe('has translation', () => {
  const has = createHasTranslation(sample);
  it.each([
    ['订单', 'en', true],
    ['额度不足，仅剩 1,234 次', 'ja', true],
    ['始终使用深色外观', 'ko', true],
    ['始终使用紫色外观', 'en', false],
    ['订单；没有这条', 'en', false],
    ['订单 · 刷新', 'en', true],
    ['没有这条', 'en', false],
    ['没有这条', 'zh-TW', true],
    ['65%', 'en', true],
  ] as const)('%j in %s: %s', (text, language, covered) => expect(has(text, language)).toBe(covered));
});

describe('collected tables', () => {
  it('merges files in name order, splitters last, keeps the first of a repeated key', () => {
    const merged = collectTables({
      './phrases/z.ts': { phrases: { 订单: ['Order list', '注文', '주문'] } },
      './phrases/a.ts': { phrases: { 订单: ['Orders', '注文', '주문'] }, patterns: [[/^(\d+) 笔$/, '{1}', '{1}', '{1}']] },
    });
    expect(merged.dictionaries.en.exact.get('订单')).toBe('Orders');
    expect(merged.conflicts).toEqual([{ key: '订单', kept: 'Orders | 注文 | 주문', dropped: 'Order list | 注文 | 주문' }]);
    expect(merged.dictionaries.ko.patterns.map((p) => p.source.source)).toEqual(['^(\\d+) 笔$', '^(.+?)；(.+)$', '^(.+?) · (.+)$', '^(.+?): (.+)$', '^(.+?)：(.+)$']);
    expect([...sample.dictionaries.en.exact.keys()]).toEqual(['订单', '刷新', '额度 不足', '深色', '次']);
  });

  it('gives en, ja and ko the same keys and expressions in the same order', () => {
    const { en, ja, ko } = tables.dictionaries;
    expect([...ja.exact.keys()]).toEqual([...en.exact.keys()]);
    expect([...ko.exact.keys()]).toEqual([...en.exact.keys()]);
    expect(ja.patterns.map((p) => p.source)).toEqual(en.patterns.map((p) => p.source));
    expect(ko.patterns.map((p) => p.source)).toEqual(en.patterns.map((p) => p.source));
  });

  it('lists repeated keys with different texts across the area files', () => {
    // The first file keeps its texts, so a repeat is harmless; it is listed for whoever merges.
    for (const c of tables.conflicts) console.warn(`phrase repeated with other texts: ${c.key}\n  kept:    ${c.kept}\n  dropped: ${c.dropped}`);
    expect(tables.conflicts.every((c) => tables.dictionaries.en.exact.has(c.key))).toBe(true);
  });

  it('holds well-formed keys, patterns and translations', () => {
    const problems: string[] = [];
    for (const [key, en] of tables.dictionaries.en.exact) {
      if (key !== normalizeKey(key)) problems.push(`key not normalised: ${JSON.stringify(key)}`);
      for (const lang of ['en', 'ja', 'ko'] as const) {
        if (!tables.dictionaries[lang].exact.get(key)) problems.push(`${lang} empty for ${key}`);
      }
      if (/[\u3400-\u9fff]/.test(en)) problems.push(`en holds Chinese for ${key}: ${en}`);
    }
    for (const lang of ['en', 'ja', 'ko'] as const) {
      for (const { source, template } of tables.dictionaries[lang].patterns) {
        const groups = new RegExp(`${source.source}|`).exec('')!.length - 1;
        if (!source.source.startsWith('^') || !source.source.endsWith('$') || groups === 0) problems.push(`pattern not anchored or without groups: ${source}`);
        for (const [, n] of template.matchAll(PLACEHOLDER)) if (Number(n) > groups) problems.push(`${lang} template ${template} names group ${n} of ${source}`);
        // A brace that is no placeholder would show as it stands.
        if (/[{}]/.test(template.replace(PLACEHOLDER, ''))) problems.push(`${lang} template ${template} holds a malformed placeholder`);
      }
    }
    expect(problems).toEqual([]);
  });

  it('names zh-TW phrases only for dictionary texts', () => {
    for (const key of tables.zhTWPhrases.keys()) {
      if (key !== '简体中文') expect(tables.dictionaries.en.exact.has(key), key).toBe(true);
    }
    expect(translateText('设置', 'zh-TW')).toBe('設定');
  });

  it('stores the character table as 2,744 ordered, unique pairs of the Basic Multilingual Plane', () => {
    expect(charPairs.length).toBe(5488);
    const simplified = [...charPairs].filter((_, i) => i % 2 === 0);
    expect(simplified.length).toBe(2744);
    expect(simplified.every((ch, i) => i === 0 || ch > simplified[i - 1])).toBe(true);
    expect([...charPairs].every((ch) => ch.length === 1)).toBe(true);
    const chars = charMap(charPairs);
    expect(['发', '订', '设', '网'].map((ch) => chars.get(ch))).toEqual(['發', '訂', '設', '網']);
  });
});

describe('the dictionaries', () => {
  const texts = (language: 'en' | 'ja' | 'ko') => [
    ...tables.dictionaries[language].exact.values(),
    ...tables.dictionaries[language].patterns.map((p) => p.template),
  ];

  // One way of writing each of these across a language's texts.
  it.each([
    ['en', /[‘’“”]/, 'quotes and apostrophes are straight, as in the invite text'],
    ['ko', /Oxtaven ?를/, '"Oxtaven" ends in a consonant and takes 을'],
    ['ko', /(\d|\}) (회|명|건|일|개|번)/, 'an Arabic figure is written against its counter: 3명, 10건, 200회'],
    ['ko', /[「」『』‘’“”]|'[^']*'/, 'quotes are straight double quotes'],
    ['ja', /(\d|\})回/, 'a count is spaced from 回'],
    ['ja', /友だち/, 'a friend is 友達'],
  ] as const)('%s: no text matches %s (%s)', (language, form, _why) => {
    expect(texts(language).filter((text) => form.test(text))).toEqual([]);
  });

  it.each([
    ['周一使用 1 次', 'en', 'Mon: 1 call'],
    ['周一使用 2 次', 'en', 'Mon: 2 calls'],
    ['1 次', 'en', '1 call'],
    ['0 次', 'en', '0 calls'],
    ['周一使用 1,200 次', 'ko', '월: 1,200회'],
    // Every English text with a count takes the singular for one, and only for one.
    ['额度不足，仅剩 1 次', 'en', 'Low credits: only 1 call left'],
    ['额度不足，仅剩 11 次', 'en', 'Low credits: only 11 calls left'],
    ['剩余 1 次', 'en', '1 call left'],
    ['共 1 次', 'en', '1 call in total'],
    ['已使用 1 次', 'en', '1 call used'],
    ['+1次', 'en', '+1 call'],
    ['1 次额度已到账，现在可以继续畅聊了', 'en', '1 call has arrived; you can keep chatting'],
    ['2 次额度已到账，现在可以继续畅聊了', 'en', '2 calls have arrived; you can keep chatting'],
    ['删除选中的 1 笔订单？', 'en', 'Delete 1 selected order?'],
    ['删除选中的 3 笔订单？', 'en', 'Delete 3 selected orders?'],
    ['1 条未读消息', 'en', '1 unread message'],
    ['共 1 次 · 本期剩余 50%', 'en', '1 call in total · 50% left this period'],
    ['有效期 1 天', 'en', 'Valid for 1 day'],
    ['1 人', 'en', '1 friend'],
    ['删除选中的 1 笔订单？', 'ja', '選択した 1 件の注文を削除しますか？'],
    ['Oxtaven v0.1.24 · 检查更新', 'en', 'Oxtaven v0.1.24 · Check for updates'],
  ] as const)('writes %j in %s as %j', (source, language, expected) => {
    expect(translateText(source, language)).toBe(expected);
  });

  it('spaces the unit that follows a figure as a node of its own from the figure, except in Korean', () => {
    expect(DICTIONARY_LANGUAGES.map((language) => translateText('次', language))).toEqual([' calls', ' 回', '회']);
  });
});

describe('zh-TW', () => {
  // Texts the gateway writes reach the zh-TW interface through the conversion of unknown texts.
  it.each([
    ['验证码发送过于频繁，请稍后再试', '驗證碼傳送過於頻繁，請稍後再試'],
    ['账户余额不足，请先购买额度后继续使用', '帳戶餘額不足，請先購買額度後繼續使用'],
    ['服务器繁忙，请求处理失败，请稍后重试', '伺服器繁忙，請求處理失敗，請稍後重試'],
    ['邮件发送失败：收件地址无效或已被停用', '郵件傳送失敗：收件地址無效或已被停用'],
  ])('converts the gateway text %j wholly', (text, shown) => {
    const converted = translateText(text, 'zh-TW');
    expect(converted).toBe(shown);
    expect([...converted].filter((ch) => traditionalForm(ch) !== undefined)).toEqual([]);
  });

  // A text with a count, an address or a size reads as the whole texts beside it do.
  it.each([
    ['检测到 ChatGPT 中登录了 me@example.com。要使用 Oxtaven 额度，还是继续使用该账号？', '檢測到 ChatGPT 中登入了 me@example.com。要使用 Oxtaven 額度，還是繼續使用該帳號？'],
    ['已登录：me@example.com', '已登入：me@example.com'],
    ['我的反馈 2', '我的回饋 2'],
    ['正在下载必要文件 · 50.0 MB / 150 MB', '正在下載必要檔案 · 50.0 MB / 150 MB'],
    ['回车发送 · Shift+回车换行 · 12/2000', 'Enter 傳送 · Shift+Enter 換行 · 12/2000'],
    ['1 条未读消息', '1 條未讀訊息'],
  ])('converts %j at the level of its phrases', (text, shown) => {
    expect(translateText(text, 'zh-TW')).toBe(shown);
  });
});

describe('zh-TW word choices', () => {
  // The interface's own word choices hold in its own texts; the same words from outside keep the
  // form Taiwan gives them there.
  it.each([
    ['好友通过邀请码成功注册，你获得 200 次额度，好友不获得邀请奖励。', '透過'],
    ['下载地址无效', '下載位址無效'],
    ['会话仍在被其他程序使用，请退出后重试切换', '對話仍在被其他程式使用'],
    ['你的 ChatGPT 账号需要能访问 ChatGPT 的网络，现在打开可能一直加载不出来。', '你的 ChatGPT 帳號需要能連上 ChatGPT 的網路，現在開啟可能一直載入不出來。'],
    ['实名认证已通过', '實名認證已通過'],
    ['请填写发票邮寄地址', '請填寫發票郵寄地址'],
    ['会话已过期，请重新登录', '工作階段已過期，請重新登入'],
    ['按回车键发送', '按 Enter 鍵傳送'],
  ])('%j shows %j', (source, shown) => {
    expect(translateText(source, 'zh-TW')).toContain(shown);
  });
});

describe('the zh-TW conversion of texts the interface does not know', () => {
  const table = wordEntries('头发 頭髮|干净 乾淨|复制 複製|发型 髮型|邮箱 郵箱|沟通 溝通');
  const { own, outside } = createZhTWConversion({
    chars: charMap('发發复復头頭净淨干幹邮郵箱箱扰擾项項过過'),
    words: wordMap(table),
    own: wordMap([
      ['邮箱', '電子郵件'],
      ['邮箱地址', '電子郵件地址'],
      ['通过', '透過'],
      ['“', '「'],
    ]),
    outside: wordMap([...table, ['邮箱', '電子郵件'], ['参数', '參數']]),
    ambiguous: new Set('干'),
  });

  it.each([
    ['头发干净', '頭髮乾淨'],
    // The longest word at each place: 头发 before 发型.
    ['头发型', '頭髮型'],
    ['发型', '髮型'],
    ['复制发', '複製發'],
    // The interface's own words come before the table's, the longest of them first.
    ['邮箱', '電子郵件'],
    ['邮箱地址', '電子郵件地址'],
    ['“头发”', '「頭髮”'],
    ['沟通过', '沟透過'],
    ['', ''],
    // A character outside the Basic Multilingual Plane passes whole.
    ['发𠀀发', '發𠀀發'],
  ])('an interface text %j reads %j', (text, shown) => expect(own(text)).toBe(shown));

  it.each([
    // Taiwan's forms and OpenCC's words are read by one longest match: none splits the other.
    ['沟通过参数', '溝通過參數'],
    ['邮箱地址', '電子郵件地址'],
    // A clause already in Traditional stays as it is; one with a character only Simplified writes is converted.
    ['干擾項，干扰项', '干擾項，幹擾項'],
    ['干净', '乾淨'],
    ['干', '幹'],
  ])('a text from outside %j reads %j', (text, shown) => expect(outside(text)).toBe(shown));

  it('takes time in proportion to the text', () => {
    const long = '头发干净复制邮箱地址，'.repeat(20_000);
    const started = performance.now();
    const shown = own(long);
    expect(shown).toBe('頭髮乾淨複製電子郵件地址，'.repeat(20_000));
    expect(outside(long)).toBe(shown);
    // About 100 ms alone, seconds on a loaded machine; a pass that went back over the text would
    // take minutes.
    expect(performance.now() - started).toBeLessThan(10_000);
  }, 60_000);

  it('reads a stored table', () => {
    expect(wordEntries('')).toEqual([]);
    expect(wordEntries('头发 頭髮|端口 連接埠')).toEqual([
      ['头发', '頭髮'],
      ['端口', '連接埠'],
    ]);
  });
});
