// How Taiwan writes words of texts from outside the interface (gateway replies, support answers,
// a native failure's detail) where OpenCC's conversion from mainland to Taiwan usage writes them
// otherwise. The build puts them into the zh-TW word table that such texts are read with, read
// by longest match among OpenCC's words, so that none of them splits a word around it (沟通过程
// stays 溝通過程). Only forms right in every context these texts use are here: the interface's own
// choices that depend on what its texts mean (地址 as 位址, 回车 as "Enter ") stay in zhTWWording.ts
// and apply to its own texts alone; words whose sense the words around them tell (会话, 支持, 通过,
// 后台) are read by zhTWSenses.ts, and stand here with the form they take by default.
import { SENSED_WORDS, SURNAMES, TITLES } from './zhTWSenses';
import { WORDS } from './zhTWWording';

/** The interface's own words (zhTWWording.ts) that are right in any text. */
const OWN_EVERYWHERE = [
  '镜像', '权限', '类型', '微信号', '端口', '审核', '邮箱', '邮箱地址', '退出登录', '联网', '重置', '充值', '当前', '超时',
  '进程', '网关', '校验', '应答', '响应', '凭据', '生成', '获取', '反馈', '断开', '跟踪', '重启', '回复', '全局', '“', '”',
] as const;

// Source word, its Taiwan form. A longer word wins over a shorter one inside it.
const TAIWAN: Readonly<Record<string, string>> = {
  // OpenCC gives 引數, an argument of a function; a request's parameter is 參數.
  参数: '參數',
  只读: '唯讀',
  // Reaching a service or a file is 存取, reaching a network or a server 連上; OpenCC's 訪問 is a visit.
  访问: '存取',
  能访问: '能連上',
  访问网络: '連上網路',
  访问服务器: '連上伺服器',
  访问网站: '造訪網站',
  访问官网: '造訪官網',
  // Closing an account; OpenCC gives 登出, signing out, which 注销 alone keeps.
  注销账号: '註銷帳號',
  注销帐号: '註銷帳號',
  注销账户: '註銷帳戶',
  账号注销: '帳號註銷',
  账户注销: '帳戶註銷',
  账号已注销: '帳號已註銷',
  申请注销: '申請註銷',
  教程: '教學',
  会话记录: '對話紀錄',
  // A network's address is a 位址; a postal or e-mail address keeps 地址.
  'IP 地址': 'IP 位址',
  IP地址: 'IP位址',
  'MAC 地址': 'MAC 位址',
  网络地址: '網路位址',
  服务器地址: '伺服器位址',
  代理地址: '代理位址',
  网关地址: '閘道位址',
  // The key is labelled Enter.
  回车键: 'Enter 鍵',
  按回车键: '按 Enter 鍵',
  按回车: '按 Enter ',
  回车: 'Enter ',
  网卡: '網路卡',
  质量: '品質',
  绑定: '綁定',
  解绑: '解除綁定',
  运营商: '電信業者',
  死锁: '死結',
  时间戳: '時間戳記',
  域名: '網域',
  证书: '憑證',
  模板: '範本',
  解压: '解壓縮',
  解压缩: '解壓縮',
  提现: '提領',
  套餐: '方案',
  扣费: '扣款',
  文本: '文字',
  证明文件: '證明文件',
  尊敬的用户: '親愛的用戶',
  // A record as a thing is a 紀錄; OpenCC's 記錄 is the verb (已记录 stays 已記錄).
  记录不存在: '紀錄不存在',
  该记录: '該紀錄',
  历史记录: '歷史紀錄',
  聊天记录: '聊天紀錄',
  订单记录: '訂單紀錄',
  操作记录: '操作紀錄',
  登录记录: '登入紀錄',
  购买记录: '購買紀錄',
  充值记录: '儲值紀錄',
  订单号: '訂單編號',
  手机号: '手機號碼',
  发货: '出貨',
  开具: '開立',
  排查: '檢查',
  网卡驱动: '網路卡驅動程式',
  令牌: '權杖',
  服务端: '伺服器端',
  // Data a server sends back is 傳回; going back keeps 返回.
  没有返回: '沒有傳回',
  未返回: '未傳回',
  返回内容: '傳回內容',
  返回结果: '傳回結果',
  返回数据: '傳回資料',
  返回错误: '傳回錯誤',
  原路返回: '原路退回',
  安装包: '安裝檔',
  联系售后: '聯絡售後服務',
  // A user raising a problem 反映 it; a 回饋 is the thing sent.
  您反馈的: '您反映的',
  // A product's launch before the press is a 發表會; OpenCC's 釋出 is a software release.
  发布会: '發表會',
  新闻发布会: '記者會',
  // Accounting's reversals and offsets are 沖 in Taiwan; OpenCC's 衝 is a rush.
  冲正: '沖正',
  冲账: '沖帳',
  冲帐: '沖帳',
  冲减: '沖減',
  冲抵: '沖抵',
  冲红: '沖紅',
  // A card's issuer; OpenCC's 髮卡 is a hairpin.
  发卡行: '發卡行',
  发卡银行: '發卡銀行',
  发卡机构: '發卡機構',
  发卡方: '發卡方',
  // Converting at a rate is 折合 in Taiwan; OpenCC's 摺合 is a fold.
  折合: '折合',
  // Pinning something on is 別著 (别着凉, 别着急: 別 then 著); OpenCC's 彆 is only awkwardness (彆扭).
  别着: '別著',
  // The youngest of siblings is 么 in Taiwan; OpenCC's 麼 is the particle.
  么妹: '么妹',
  么儿: '么兒',
  么女: '么女',
  // A rod one holds, and the measure of one, is 桿; OpenCC's 杆 is a railing's (栏杆 stays 欄杆).
  电线杆: '電線桿',
  球杆: '球桿',
  旗杆: '旗桿',
  笔杆: '筆桿',
  枪杆: '槍桿',
  秤杆: '秤桿',
  一杆: '一桿',
  // A stage is written 台 in Taiwan as often as 臺, and a text already in Traditional (他在台上唱歌)
  // holds nothing else that tells: the 台 a text came with stays.
  台上: '台上',
  台下: '台下',
  // Words of orders that the corpus behind the word costs holds rarely for how often these texts
  // use them, so that no rare word takes their characters (订单只保留 is 訂單 and 只, not 单只).
  订单: '訂單',
};

// Surnames that a character table would turn into another word (范 into 範, 钟 into 鐘, 于 into 於,
// 涂 into 塗), kept where only a name fits: before a title or a kinship word (范先生, 于姐, 涂老师),
// after the 阿, 小 or 老 of a nickname (阿范, 小涂, 老钟), or said twice (范范). The words that
// end in 于 (对于, 由于, 在于) and start with such a name (小范围) are read before it, as guards the
// build adds. 余 and 周 need none: the character table keeps them, the words that write them 餘
// and 週 (余额, 本周) are OpenCC's, and 周's week (周限额) gives way to a nickname or a title.
// 小于 is "less than" as often as a name, and 老于 and 于总 are words of their own too:
// zhTWSenses.ts reads them by what is around them, and a surname in a full name (范志强先生) by
// the words around the name.
const NICKNAMES: Readonly<Record<string, string>> = { 阿: '阿', 小: '小', 老: '老' };

/** The names of `SURNAMES`, each with its form, but those that zhTWSenses.ts reads. */
function names(): [string, string][] {
  const all = Object.entries(SURNAMES).flatMap(([name, form]) => [
    ...Object.entries(TITLES).map(([title, titleForm]) => [name + title, form + titleForm] as [string, string]),
    ...Object.entries(NICKNAMES).map(([call, callForm]) => [call + name, callForm + form] as [string, string]),
    [name + name, form + form] as [string, string],
  ]);
  return all.filter(([word]) => !(word in SENSED_WORDS));
}

/** The words of texts from outside with their Taiwan forms. */
export function outsideWords(): [string, string][] {
  return [
    ...OWN_EVERYWHERE.map((word) => [word, WORDS[word][0]] as [string, string]),
    ...Object.entries(TAIWAN),
    ...Object.entries(SENSED_WORDS).map(([word, { form }]) => [word, form] as [string, string]),
    ...names(),
  ];
}
