// The words around a word of texts from outside that tell which of its senses it has: what is
// done or dried, counted, brewed, backed or planned by the week (see zhTWSenses.ts).

// Someone's decision or idea, which one backs and no program supports.
export const IDEAS = ['这个', '你的', '您的', '他的', '她的', '我的', '大家的'].flatMap((whose) =>
  ['决定', '想法', '提议', '观点', '建议', '主张', '做法', '选择'].map((idea) => whose + idea),
);

// Work that one does (干): the clause is about doing, not drying.
export const WORK = ['活', '事', '工作', '作业', '任务', '什么', '啥', '坏事', '家务'];

// The people one backs (支持你).
export const PEOPLE = ['你', '您', '他', '她', '你们', '他们', '我们'];

// Degrees before an adjective (有点松, 太干): what follows them describes, it does not act.
export const DEGREES = ['有点', '有一点', '很', '太', '好', '挺', '比较', '特别', '非常', '更', '变', '越来越'];

// What is scraped (刮), which wind never is.
export const SCRAPED = ['胡子', '胡须', '脸', '刮刮乐', '痧', '刀', '鳞', '漆', '锅'];

// What one brews or rinses (冲).
export const DRINKS_AND_RINSES = ['咖啡', '奶茶', '茶', '奶粉', '麦片', '蜂蜜水', '马桶', '厕所', '凉', '澡', '水'];

// Before a measure word: a number or a demonstrative (一出戏, 这出戏).
export const COUNTERS = ['这', '那', '哪', '一', '两', '几', '每', '整'];
export const PLAYS = ['戏', '好戏', '京剧', '话剧', '闹剧', '悲剧', '喜剧'];

// What one counts with 只 (隻): animals, and things that come in pairs or one of a pair.
export const COUNTED_ONE_BY_ONE = [
  '猫', '狗', '鸡', '鸭', '鹅', '鸟', '虫', '蚊子', '苍蝇', '蟑螂', '蚂蚁', '蜘蛛', '蝴蝶', '蜜蜂', '老鼠', '仓鼠', '松鼠', '兔',
  '羊', '猪', '猴', '熊', '老虎', '狮子', '狐狸', '青蛙', '乌龟', '螃蟹', '鸽子', '麻雀', '鹦鹉', '企鹅', '小猫', '小狗', '小鸟',
  '手', '脚', '眼', '耳', '鞋', '袜', '手套', '耳环', '船', '箱', '杯',
];

// What one dries (干 after it is 乾): drinking or draining to nothing, airing, wiping, heating.
export const DRYING = ['喝', '吸', '抽', '晾', '拧', '沥', '榨', '舔', '烘', '擦', '吹', '晒', '风', '蒸', '烧', '熬', '烤', '挤', '控'];

// Things that get wet and dry (衣服还没干).
export const WET_THINGS = ['衣服', '头发', '油漆', '漆', '墙', '地板', '床单', '被子', '毛巾', '袜子', '鞋', '鞋子', '指甲油', '胶水', '墨水', '水泥'];

// Foods and things kept dry (干辣椒, 干毛巾).
export const DRIED = ['辣椒', '香菇', '海带', '虾', '鱿鱼', '豆腐', '红枣', '花生', '墨鱼', '毛巾', '抹布', '木柴', '稻草', '米粉', '拌面', '鱼片'];

// Foods dried, named before 干 (虾干, 豆干, 萝卜干); not a bare 鱼 or 果 (钓鱼干嘛, 如果干不完).
export const DRIED_AS = ['虾', '小鱼', '鱿鱼', '墨鱼', '咸鱼', '豆', '笋', '葡萄', '牛肉', '猪肉', '萝卜', '芒果', '地瓜', '香菇'];

// Noodle dishes named before 面 (鸡蛋面, 番茄面).
export const NOODLE_DISHES = [
  '鸡蛋', '番茄', '西红柿', '牛肉', '排骨', '肉丝', '海鲜', '青菜', '葱油', '炸酱', '担担', '阳春', '刀削', '手擀', '荞麦', '意大利',
  '一碗', '两碗', '碗', '吃碗', '一份',
];

// What a week counts or plans, named after 周 (周限额, 周卡, 周报表): amounts, plans, tickets, reports.
export const WEEKLY = [
  '限额', '额度', '配额', '用量', '上限', '次数', '流量', '费用', '账单', '工资', '薪', '销量', '销售额', '收入', '营收', '均',
  '计划', '目标', '任务', '课表', '排班', '卡', '票', '套餐', '会员', '订阅', '报表', '报告', '总结', '榜', '排行',
  '统计', '数据', '例会', '复盘', '活跃', '环比', '同比',
];

// Counts of weeks before 周 (第三周, 两周, 3 周). Not 四 alone: 四周 is as often "all around".
const NUMERALS = ['一', '二', '两', '三', '五', '六', '七', '八', '九', '十', '几'];
export const WEEK_COUNTS = [
  ...NUMERALS,
  ...[...NUMERALS, '四'].map((n) => '第' + n),
  ...[...NUMERALS, '四'].filter((n) => n !== '十').map((n) => '十' + n),
  '几个',
  ...[...'0123456789'].flatMap((digit) => [digit, digit + ' ']),
];

// The backing people give, named beside 支持 (信任和支持, 支持与鼓励).
export const BACKING = [
  '理解', '信任', '信赖', '包容', '鼓励', '关心', '关注', '关怀', '耐心', '厚爱', '喜爱', '爱护', '认可', '肯定', '谅解', '体谅', '陪伴', '配合', '付出',
];
export const AND = ['和', '与', '及', '、', '跟'];

// People who back someone, named before 的支持 (家人的支持, 领导的支持).
export const BACKERS = [
  '多数人', '所有人', '很多人', '许多人', '家人', '家里人', '朋友', '朋友们', '粉丝', '各界', '领导', '同事', '老师', '父母', '队友', '大伙',
];
