// Words of texts from outside that Taiwan writes two ways by what they mean, where the words
// around them tell which. Each word's `form` is the one OpenCC's phrase table gives it, and it stands
// wherever no sense is sure: a sense is listed only for contexts that admit one reading, since a
// wrong guess changes what the sentence says (申請通過後 read as 申請透過後) where the table's form
// is at worst less idiomatic. The first sense whose context the source text holds gives the form.
// Longest match reads the word first as always (并发 in 并发送, 天干 in 明天干燥, 内核 in 分钟内核对), so
// a sense may write only the word's first characters and leave the rest to be read again: 并 of
// 并发送 is 並, and 发送 then reads 傳送.
import type { Names } from './zhTWLikeliest';
import {
  AND,
  BACKERS,
  BACKING,
  COUNTED_ONE_BY_ONE,
  COUNTERS,
  DEGREES,
  DRIED,
  DRIED_AS,
  DRINKS_AND_RINSES,
  DRYING,
  IDEAS,
  NOODLE_DISHES,
  PEOPLE,
  PLAYS,
  SCRAPED,
  WEEKLY,
  WEEK_COUNTS,
  WET_THINGS,
  WORK,
} from './zhTWSenseCues';
import { END, type Sense } from './zhTWWords';

export interface SensedWord {
  /** The form where no sense fits: OpenCC's. */
  form: string;
  senses: readonly Sense[];
}

/** Titles and kinship words said after a surname (范先生, 于姐). */
export const TITLES: Readonly<Record<string, string>> = {
  先生: '先生', 女士: '女士', 小姐: '小姐', 老师: '老師', 经理: '經理', 同学: '同學', 师傅: '師傅', 总: '總', 某某: '某某',
  姐: '姐', 哥: '哥', 叔: '叔', 阿姨: '阿姨', 医生: '醫生', 律师: '律師', 主任: '主任', 工: '工',
  教授: '教授', 老板: '老闆', 教练: '教練', 校长: '校長', 总监: '總監',
};

// What follows a name said or addressed: a pause or the end of a sentence.
const AFTER_NAME = ['，', ',', '：', ':', '。', '！', '!', '？', '?', '、', '；', ' · '];

/** A nickname that reads as other words too: `form` where no cue of a name is there. */
const nickname = (form: string, name: string): SensedWord => ({
  form,
  senses: [
    { form: name, preceded: ['客服', '给', '找', '问', '让', '跟', '叫', '请', '麻烦', '由'] },
    { form: name, followed: [...AFTER_NAME.filter((after) => after !== ','), '说', '这周', '今天', '明天', '刚才', '在吗'] },
  ],
});

export const SENSED_WORDS: Readonly<Record<string, SensedWord>> = {
  // A sign-in's session is a 工作階段, a chat or a Codex conversation a 對話; anything else keeps
  // 會話, which reads right for both.
  会话: {
    form: '會話',
    senses: [
      { form: '工作階段', preceded: ['登录', '登入', '用户'] },
      {
        form: '工作階段',
        followed: ['已过期', '过期', '已失效', '失效', '无效', '已超时', '超时', '令牌', '凭证', 'ID', ' ID', 'Cookie', ' Cookie'],
      },
      { form: '對話', preceded: ['新建', '新建一个', '历史'] },
      { form: '對話', preceded: ['本次'], followed: ['已结束'] },
    ],
  },
  // A feature or a format being supported, technical support and help sent are 支援 as the table
  // says; the backing people give, and thanks for it, keep 支持. Only a possessive, a degree or
  // thanks right before the word, another kind of backing beside it (信任和支持, 支持与理解), the
  // people who give it before it or an idea after it makes backing sure: 也支持 and 都支持 are
  // either (也支持支付宝, 也支持这个决定).
  支持: {
    form: '支援',
    senses: [
      // Help sent: people sent to back someone up (总部会派人来支持我们).
      { form: '支援', within: ['派人', '派了', '派出', '调派', '抽调', '增派', '调人'] },
      { form: '支持', preceded: ['您的', '你的', '大家的', '各位的', '以来的', '感谢', '谢谢', '非常', '十分', '大力', '鼎力'] },
      { form: '支持', followed: [...BACKING.flatMap((what) => AND.map((and) => and + what)), ...IDEAS] },
      // Backing named after another (信任和支持, 理解与支持), and backing given by people (大多数人的支持).
      { form: '支持', preceded: [...BACKING.flatMap((what) => AND.map((and) => what + and)), ...BACKERS.map((who) => who + '的')] },
      // Thanks for whoever's backing (非常感谢周经理的支持).
      { form: '支持', preceded: ['的'], within: ['感谢', '谢谢', '多谢', '感激'] },
      // Backing a person: 我支持你, 全力支持你的工作.
      { form: '支持', followed: PEOPLE.flatMap((who) => [END, '，', '。', '！', '的决定', '的工作', '的想法', '去', '做'].map((after) => who + after)) },
      { form: '支持', preceded: ['全力', '举双手', '都很', '很', '坚决', '一直'] },
      // The share that backs someone, those who do, and holding out (支持率, 支持者, 支持不住).
      { form: '支持', followed: ['率', '者', '不住', '不下去'] },
    ],
  },
  // 并发 is concurrency, 併發, unless 发 plainly starts words of its own after 并 ("and"): 发送,
  // 发布, 发货, 发起了, 发现了, or 发 with what is sent and where. 并发到, 并发给, 并发回, 并发在 and
  // 并发邮件 alone may be concurrency as well (并发到 1000, 高并发给您带来不便, 并发回调, 并发在 Go 里,
  // 并发邮件发送).
  并发: {
    form: '併發',
    senses: [
      {
        form: '並',
        length: 1,
        followed: ['送', '布', '货', '起了', '现了', '现一', '我一份', '您一份', '你一份', '回给', '到您', '在群里', '到群里', '邮件给', '短信给'],
      },
    ],
  },
  // Running in the background is 背景; the table's 後臺, a back office, stands everywhere else
  // (后台更新, 后台同步, 后台自动 and 在后台下载发票 are as often what an admin's back office does).
  后台: {
    form: '後臺',
    senses: [
      { form: '背景', followed: ['运行', '播放', '静默', '常驻', '进程', '任务'] },
      { form: '背景', preceded: ['正在'], followed: ['下载'] },
      { form: '背景', preceded: ['切到', '切换到', '退到', '转到', '转入', '退至', '挂在', '一到'] },
    ],
  },
  // Passing a review or a check is 通過, the table's form. "By way of" is 透過 only before a means
  // that nothing passes, and not after a word that tells passing (已通过邮箱验证); before 该, 这,
  // 以下, 微信 or a Latin name alone (通过这座桥, 通过以下测试, 通过微信审核, 通过 CI) the sentence
  // may be either, and 通過 reads right for both.
  通过: {
    form: '通過',
    senses: [
      { form: '通過', preceded: ['已', '未', '没', '没有', '不', '无法', '能否', '是否'] },
      {
        form: '透過',
        followed: ['邮箱', '邮件', '电子邮件', '链接', '官网', '短信', '电话', '手机', '扫码', '二维码', '微信联系', '以下方式', '以下步骤', '如下方式', '上述方式'],
      },
    ],
  },
  // Within a time (10 分钟内, 三天内) 内 ends the time, and 核 starts a verb after it: 内核对 is
  // 內核對, 内核实 內核實, not the kernel. Either alone is not enough: 今天内核更新, 内核对象. Before
  // 心, 核 starts 核心 whatever comes before (国内核心).
  内核: {
    form: '核心',
    senses: [
      { form: '內', length: 1, followed: ['心'] },
      {
        form: '內',
        length: 1,
        preceded: ['分钟', '小时', '天', '日', '周', '月', '年', '秒'],
        followed: ['对', '实', '查', '销', '发', '准', '定', '算', '验', '减'],
      },
    ],
  },
  // The surname 于 where only a name fits what follows: a support agent (客服小于, not 客服小于 3 人),
  // 老于 spoken of (not 老于世故), 于总 addressed (not 将于总部).
  客服小于: { form: '客服小於', senses: [{ form: '客服小于', followed: [...AFTER_NAME, '为您', '为你', '很高兴', '帮您', '给您', '已为'] }] },
  老于: { form: '老於', senses: [{ form: '老于', followed: [...AFTER_NAME, '说', '就', '也', '的', '和', '跟', '在吗'] }] },
  于总: { form: '於總', senses: [{ form: '于總', followed: [...AFTER_NAME, '您好', '你好', '好', '说'] }] },
  // 小于 is "less than" (小于 10 元, 小于等于) unless a name fits: after a verb that takes a person
  // (发给小于, 问小于) or before a pause or a verb of saying (小于，小于说).
  小于: nickname('小於', '小于'),
  // 对象 is a programming object (物件) as OpenCC reads it, but someone's partner, or whom one
  // dates, right after the person or the verb (我对象说, 找对象, 还没有对象), and the people a
  // thing is for or about (适用对象, 服务对象, 研究对象, 调查的对象).
  对象: {
    form: '物件',
    senses: [
      { form: '對象', preceded: ['我', '你', '他', '她', '找', '处', '谈', '介绍', '没有', '有了', '相亲'] },
      { form: '對象', preceded: ['适用', '参与', '服务', '研究', '调查', '调查的', '目标', '针对', '合作', '采访', '考核', '帮扶', '招生', '发放', '补贴', '活动'] },
    ],
  },
  // 冲 rushes (衝) as the character table has it, but one brews a drink or rinses with water (沖),
  // what is brewed or rinsed right after it, after a measure or 一下 (冲一杯奶茶, 冲一下马桶), or
  // before it as the topic (咖啡我自己冲就行).
  冲: {
    form: '衝',
    senses: [
      { form: '沖', followed: DRINKS_AND_RINSES.flatMap((what) => ['', '一', '一下', '了', '了一', '个', '了个', '一个'].map((gap) => gap + what)) },
      { form: '沖', followed: ['杯', '一杯', '了一杯', '了杯', '一壶', '一包'] },
      { form: '沖', followed: ['了'], preceded: ['用水', '开水'] },
      { form: '沖', within: DRINKS_AND_RINSES, followed: ['就', '一下', '好', '吧', '了', END, '不下去', '不掉', '下去', '掉', '干净', '不干净'] },
    ],
  },
  // 代码 is a program's code (程式碼) as OpenCC reads it, but a code that names something, an
  // error's or an invitation's, is a 代碼 (错误代码 1001, 邀请代码).
  代码: {
    form: '程式碼',
    senses: [{ form: '代碼', preceded: ['错误', '状态', '返回', '响应', '邀请', '推荐', '优惠', '兑换', '验证', '国家', '地区', '邮政', '股票', '商品', '颜色'] }],
  },
  // 干 alone is 幹, doing, as the character table has it; a thing that gets wet is 乾 when it has
  // dried or not yet (衣服还没干, 头发已经干了). Doing is as likely after 还没 alone (活还没干).
  // After a degree (有点干, 太干了) it is dry: one does not do "a little"; before 等, 着急 or 瞪眼 it
  // is "idly" (干等, 干着急).
  干: {
    form: '幹',
    senses: [
      { form: '乾', preceded: DEGREES, followed: [END, '了', '的', '啊', '呀', '，', '。', '！', '？'] },
      // Not yet or already, ending the clause, where nothing in it is work to do (地上的水还没干, not 这活我还没干).
      { form: '乾', preceded: ['还没', '还没有', '已经', '快', '没'], followed: [END, '了', '呢', '吗', '，', '。'], without: WORK },
      { form: '乾', followed: ['等', '着急', '瞪眼', '咳', '笑'] },
      // Drunk, aired or wiped dry (喝干了, 晾干), and what is kept dry (干辣椒, 干毛巾).
      { form: '乾', preceded: DRYING, followed: [END, '了', '净', '的', '，', '。', '！', '为止', '再', '后', '就', '啦', '吧'] },
      { form: '乾', followed: DRIED },
      // Whether a wet thing dries at all or how fast (衣服都干不了, 头发干得很快).
      { form: '乾', within: WET_THINGS, followed: ['不了', '不透', '得快', '得很快', '得慢', '得很慢', '不掉'], without: WORK },
      { form: '乾', preceded: DRIED_AS, without: [...WORK, '嘛'] },
      {
        form: '乾',
        preceded: WET_THINGS.flatMap(
          (thing) => ['还没', '还没有', '没', '没有', '已经', '快'].map((when) => thing + when),
        ),
      },
    ],
  },
  // 干不了 is "cannot do" as the word list reads it, but a wet thing that will not dry (衣服都干不了).
  干不了: { form: '幹不了', senses: [{ form: '乾不了', within: WET_THINGS, without: WORK }] },
  // "Don't do" is 别干 as the corpus reads it, unless 干 is "idly" before 等 or 着急.
  别干: { form: '別幹', senses: [{ form: '別乾', followed: ['等', '着急', '瞪眼'] }] },
  // 松 is the pine as the character table has it; loose or relaxed (鬆) after a degree, before 了
  // (鞋带松了, 松了口气) or 口气, and before a loosening's result.
  松: {
    form: '松',
    senses: [
      { form: '鬆', preceded: DEGREES },
      { form: '鬆', followed: ['了', '口气', '一口气', '一点', '一些', '些', '开', '掉', '脱'] },
    ],
  },
  // 刮 scrapes (刮胡子, 刮刮乐) as the character table has it; wind blows (颳) where the clause speaks
  // of wind and of nothing scraped.
  刮: { form: '刮', senses: [{ form: '颳', within: ['风'], without: SCRAPED }] },
  // OpenCC's rare word 刮得 is wind's; a clause without wind scrapes (胡子刮得很干净).
  刮得: { form: '颳得', senses: [{ form: '刮得', without: ['风'] }] },
  // 折 breaks or discounts (打折, 折合) as the character table has it; folding paper or cloth is 摺.
  折: { form: '折', senses: [{ form: '摺', within: ['纸', '被子', '衣服', '毛巾', '床单'], followed: ['成', '好', '起', '一下', '了'] }] },
  // 出 counts plays (一出戏, 这出戏: 齣) after a number or a demonstrative, before the play.
  出: { form: '出', senses: [{ form: '齣', preceded: COUNTERS, followed: PLAYS }] },
  出戏: { form: '出戲', senses: [{ form: '齣戲', preceded: COUNTERS }] },
  // 发 sends or starts (發) as the character table has it; hair is 髮 after a haircut's verb (理了个发).
  // So is hair lost (掉发, 脱发) or cut (理完发, 理一次发), and hair's own parts before it (发质, 发梢).
  发: {
    form: '發',
    senses: [
      { form: '髮', preceded: ['理了个', '理个', '理了一个', '理一个', '理了', '剪了个', '洗了个', '洗个', '掉', '脱', '理完', '剪完', '洗完', '烫完', '染完', '理一次', '剪一次', '理过', '剪过'] },
      { form: '髮', followed: ['质', '梢', '丝', '际线', '胶', '蜡', '圈', '夹', '箍'] },
    ],
  },
  // 卷 is a volume or a paper (试卷) as the character table has it; a curl (捲) after a perm's verb.
  // So is what is rolled up or rolled into a shape (把袖子卷起来, 卷成一团), where no paper is about.
  卷: {
    form: '卷',
    senses: [
      { form: '捲', preceded: ['烫个', '烫了个', '烫一个', '烫了', '烫成', '烫'] },
      { form: '捲', followed: ['起', '了起来', '起来', '成', '了一下', '着', '进', '走'], without: ['试', '考', '答', '问', '书', '画', '胶', '第'] },
    ],
  },
  // 杆 is a railing or a pole (栏杆, 杆子) as the character table has it; a rod one holds, and the
  // measure of one (一杆秤, 打了一杆), is 桿.
  杆: { form: '杆', senses: [{ form: '桿', preceded: [...COUNTERS, '电线', '旗', '球', '笔', '枪', '烟', '秤', '标', '打了一'] }] },
  // 姜 is a surname as the character table has it; ginger (薑) by the measure or the dish it is in.
  姜: {
    form: '姜',
    senses: [
      { form: '薑', preceded: ['片', '块', '生', '嫩', '放', '加', '切', '葱', '放点', '加点', '几片', '一块', '红糖'] },
      { form: '薑', followed: ['丝', '片', '汤', '茶', '末', '汁', '黄', '母鸭', '糖', '蒜'] },
    ],
  },
  // 赞 approves (赞成, 称赞) as the character table has it; a like given on a post is 讚.
  赞: { form: '贊', senses: [{ form: '讚', preceded: ['点', '点个', '点了', '点了个', '按', '按个', '按了', '按了个', '给个', '求', '集', '个'] }] },
  // 只 is "only" as the character table has it; a measure (隻) after a number or a demonstrative,
  // before an animal or one of a pair (这只猫, 两只鞋), never before a verb (这只是, 一只能用).
  只: { form: '只', senses: [{ form: '隻', preceded: [...COUNTERS, '半', '几', '另一'], followed: COUNTED_ONE_BY_ONE }] },
  // 坛 is an altar or a forum (壇) as the character table has it; a jar (罈) after a measure's
  // number or before what it holds (一坛咸菜, 坛子).
  坛: { form: '壇', senses: [{ form: '罈', preceded: COUNTERS }, { form: '罈', followed: ['子', '酒', '咸菜', '泡菜'] }] },
  // 面 is a face or a side as the character table has it; noodles (麵) after a noodle dish's name.
  面: { form: '面', senses: [{ form: '麵', preceded: NOODLE_DISHES, followed: [END, '，', '。', '！', '？', '、', '只', '就', '吧', '了', '很', '真', '吃', '和', '还', '也', '都', '卖', '要', '加'] }] },
  // 签 signs (簽) as the character table has it; a lot drawn at a temple or a draw is 籤.
  签: { form: '簽', senses: [{ form: '籤', preceded: ['一支', '抽了一支', '求了一支', '上上', '下下', '抽到', '求到', '抽了', '求了', '摇'] }] },
  // 里 is inside (裡) as the character table has it; a distance (里) after a number, before the way.
  里: {
    form: '裡',
    senses: [{ form: '里', preceded: ['一', '二', '两', '三', '四', '五', '六', '七', '八', '九', '十', '百', '千', '万', '几', '十多', '百多', '半'], followed: ['路', '地', '外', '远', '开外', '之外', '长'] }],
  },
  // 系 stays as the character table has it (a department, 系统); tying (繫) where the clause speaks
  // of a band, a cord or a knot and 系 takes its result (鞋带总是系不紧, 领带系得太紧).
  系: {
    form: '系',
    senses: [
      { form: '繫', within: ['带', '绳', '扣', '围巾', '丝巾', '结', '红线'], followed: ['紧', '不紧', '不上', '得', '上', '好', '着', '住', '牢', '成', '个', '一个'] },
      { form: '繫', followed: ['安全带', '鞋带', '领带', '围裙', '腰带', '扣子', '绳子', '丝带', '围巾'] },
      // Moored or tied to a place: a boat, an animal or a cord held somewhere (把船系在岸边).
      { form: '繫', within: ['船', '马', '牛', '狗', '绳', '气球', '带子'], followed: ['在', '到', '于'] },
    ],
  },
  // 托 holds up (托盘, 托住) as the character table has it; entrusting someone (託) before the one trusted.
  托: { form: '托', senses: [{ form: '託', followed: ['朋友', '人', '同事', '亲戚', '熟人', '家人', '你', '您', '他', '她', '我', '关系', '您的福', '你的福', '给', '付'] }] },
  // 不准 is inaccurate (不準) as OpenCC reads it; forbidding (不准) before what is forbidden.
  不准: {
    form: '不準',
    senses: [
      {
        form: '不准',
        followed: ['在', '你', '他', '她', '我', '随', '进', '出', '吸烟', '抽烟', '停', '带', '拍', '说话', '动', '碰', '再', '乱', '私自', '擅自', '使用', '用', '外出', '靠近', '入内', '喝', '吃', '玩', '超过', '离开', '打', '哭', '迟到', '摆', '摘', '踩', '喧哗', '拍照'],
        without: ['说不准', '猜不准', '拿不准', '看不准', '算不准', '测不准', '量不准', '对不准', '瞄不准', '估不准', '定不准'],
      },
    ],
  },
  // 困 is hardship or being trapped (困) as the character table has it; sleepy (睏) after a degree
  // or before how sleepy, where nothing is trapped.
  困: {
    form: '困',
    senses: [
      { form: '睏', preceded: DEGREES, followed: [END, '了', '的', '啊', '呀', '，', '。', '！', '？', '死', '得'], without: ['被困', '受困', '围困', '困住', '困在'] },
      { form: '睏', followed: ['得不行', '得要命', '得要死', '得睁不开', '死了', '死我了'], without: ['被困', '受困', '围困'] },
    ],
  },
  // 周 is a surname, a name, or "around" and "complete" in words of its own (周到, 周围) as the
  // character table has it; a week (週) before what a week counts or plans (周限额, 周卡), after a
  // count of weeks (第三周, 3 周), after 该, 那, 按 or 逐 (该周的数据, 按周计费) or beside a month
  // (周和月的额度). OpenCC's words read the rest (本周, 每周, 上周, 周末, 周年, 周期). A nickname's
  // 周 (小周, 老周) and one before a title (周总, 周会长) are a name's.
  周: {
    form: '周',
    senses: [
      { form: '周', preceded: ['小', '老', '阿', '姓'] },
      { form: '週', followed: WEEKLY },
      { form: '周', followed: [...Object.keys(TITLES), '会长', '某'] },
      { form: '週', preceded: [...WEEK_COUNTS, '该', '那', '按', '逐'] },
      { form: '週', followed: ['和月', '与月', '或月', '、月', '/月'] },
    ],
  },
  // 天干 (the heavenly stems) read first would leave 燥 alone: 明天干燥 is 明天乾燥.
  天干: { form: '天干', senses: [{ form: '天', length: 1, followed: ['燥'] }] },
};

/** Surnames that the character table would turn into another word (范 into 範, 于 into 於), with the form a name keeps. */
export const SURNAMES: Readonly<Record<string, string>> = { 余: '余', 范: '范', 钟: '鍾', 岳: '岳', 郁: '郁', 朴: '朴', 于: '于', 涂: '涂', 谷: '谷', 姜: '姜' };

// A full name: where it may start (a clause's start, or after a role, a conjunction or a verb that
// takes a person) and what may follow it (a title, a pause, or a word that follows a person).
export const NAMES: Names = {
  surnames: new Map(Object.entries(SURNAMES)),
  before: ['主管', '经理', '同事', '客服', '老师', '同学', '主任', '总监', '工程师', '和', '与', '跟', '给', '找', '问', '叫', '请', '由', '让'],
  after: [
    ...Object.keys(TITLES).filter((title) => title !== '工'), ...AFTER_NAME, '和', '与', '是', '说', '已经', '今天', '明天', '先', '也', '刚', '还', '在',
  ],
  afterFull: ['的', '反映', '反馈', '提', '要', '想', '问'],
  called: [...Object.keys(TITLES).filter((title) => title.length > 1), '您好', '你好'],
};
