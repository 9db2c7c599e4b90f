// How Taiwan writes a zh-CN source text, for the tests of the zh-TW interface (the wording test
// and the browser walk): OpenCC's conversion from mainland to Taiwan usage with phrases, and the
// interface's own word wherever it writes a thing otherwise. The page itself never loads OpenCC; it
// shows the zh-TW texts of the area files and the character table.
import * as OpenCC from 'opencc-js/cn2t';

const phrases = OpenCC.Converter({ from: 'cn', to: 'twp' });

/** OpenCC's Taiwan form of a text; it keeps 賬 (賬號, 賬單, 到賬) where Taiwan writes 帳. */
const taiwan = (text: string) => phrases(text).replaceAll('賬', '帳');

// The interface's own word for a thing, where the conversion gives another or none: source word,
// its zh-TW form, and why. A longer word wins over a shorter one inside it.
export const WORDS: Readonly<Record<string, readonly [form: string, why: string]>> = {
  镜像: ['鏡像', 'the download mirror (鏡像站); the conversion gives 映象, a disk image'],
  权限: ['權限', 'file permissions, as Taiwan’s systems name them; the conversion gives 許可權'],
  类型: ['類型', 'a kind of problem; the conversion gives 型別, a programming language’s data type'],
  微信号: ['微信號', 'a WeChat ID: 微信 is the app’s name, not the 信 of 訊息; the conversion gives 微訊號'],
  端口: ['連接埠', 'a network port, as Taiwan names it; the conversion gives 埠 alone'],
  审核: ['審核', 'an order’s review; the conversion gives 稽核, an audit'],
  邮箱: ['電子郵件', 'one word for the e-mail address on every screen; the conversion keeps 郵箱, a mailbox'],
  退出登录: ['登出', 'signing out is 登出 in Taiwan; the conversion gives 退出登入'],
  确定退出登录: ['確定登出', 'signing out'],
  '正在退出…': ['正在登出…', 'the sign-out button while it works'],
  退出后需要重新登录: ['登出後需要重新登入', 'the sign-out notice'],
  退出后微信连接: ['登出後微信連線', 'the sign-out button’s note'],
  '退出 ChatGPT 账号': ['登出 ChatGPT 帳號', 'leaving one’s own ChatGPT account'],
  '退出后 ChatGPT': ['登出後 ChatGPT', 'leaving one’s own ChatGPT account'],
  确定退出: ['確定登出', 'leaving one’s own ChatGPT account'],
  退出账号: ['登出帳號', 'leaving one’s own ChatGPT account'],
  '退出 Oxtaven': ['結束 Oxtaven', 'quitting an app is 結束 on Taiwan’s Macs'],
  '将 ChatGPT 退出': ['將 ChatGPT 結束', 'quitting an app'],
  彻底退出: ['徹底結束', 'quitting an app'],
  客户端已退出: ['客戶端已結束', 'quitting an app'],
  请退出后: ['請結束後', 'quitting the program that holds a file'],
  退出状态: ['結束狀態', 'a program’s exit status'],
  '「账号与版本」中退出': ['「帳號與版本」中登出', 'signing out of the Oxtaven account'],
  联网: ['連網', 'being online is 連網 in Taiwan; the conversion gives 聯網 in some sentences'],
  后台正在核对: ['後臺正在核對', 'the shop’s back office checking a payment, not a program in the background'],
  重置: ['重設', 'a password is 重設 in Taiwan; the conversion keeps 重置'],
  充值: ['儲值', 'topping up credits is 儲值 in Taiwan; the conversion keeps 充值'],
  当前: ['目前', '“current” is 目前 in Taiwan; the conversion keeps 當前'],
  配置: ['設定', 'configuration is 設定 in Taiwan; the conversion keeps 配置'],
  超时: ['逾時', 'a timeout is 逾時 in Taiwan; the conversion keeps 超時'],
  通过: ['透過', '“by means of” is 透過 in Taiwan; the conversion keeps 通過'],
  未通过: ['未通過', 'a review that did not pass keeps 通過'],
  后台: ['背景', 'running in the background is 背景 in Taiwan; the conversion gives 後臺, a back office'],
  进程: ['程式', 'a running program; the conversion gives 程序, a procedure'],
  地址: ['位址', 'a network address is 位址 in Taiwan; the conversion keeps 地址, a postal address'],
  邮箱地址: ['電子郵件地址', 'an e-mail address keeps 地址'],
  访问: ['連上', 'reaching a network or a service is 連上 in Taiwan; the conversion gives 訪問, a visit'],
  网关: ['閘道', 'the gateway; the conversion gives 閘道器, a gateway device'],
  校验: ['驗證', 'checking a signature or a checksum is 驗證 in Taiwan; the conversion keeps 校驗'],
  应答: ['回應', 'an answer of a server is 回應 in Taiwan; the conversion keeps 應答'],
  响应: ['回應', 'an answer of a server is 回應 in Taiwan; the conversion keeps 響應'],
  凭据: ['憑證', 'credentials are 憑證 in Taiwan; the conversion keeps 憑據'],
  生成: ['產生', 'making a QR code or an order is 產生 in Taiwan; the conversion keeps 生成'],
  获取: ['取得', 'getting data is 取得 in Taiwan; the conversion keeps 獲取'],
  反馈: ['回饋', 'a support request is 回饋 in Taiwan; the conversion keeps 反饋'],
  导航: ['導覽', 'the sidebar’s navigation is 導覽 in Taiwan; the conversion keeps 導航'],
  推送: ['推播', 'a status stream is 推播 in Taiwan; the conversion keeps 推送'],
  断开: ['中斷', 'a dropped connection is 中斷 in Taiwan; the conversion keeps 斷開'],
  跟踪: ['追蹤', 'following a request is 追蹤 in Taiwan; the conversion keeps 跟蹤'],
  重启: ['重新啟動', 'restarting is 重新啟動 in Taiwan; the conversion keeps 重啟'],
  回复: ['回覆', 'a reply is 回覆 in Taiwan; the conversion gives 回復, restoring, in some sentences'],
  添加: ['加入', 'adding an account back is 加入; the conversion gives 新增, creating one'],
  全局: ['全域', 'a global line of a signature file; the conversion gives 全域性'],
  会话: ['對話', 'a Codex conversation is 對話 in Taiwan; the conversion keeps 會話'],
  当前会话: ['目前工作階段', 'the WeChat connection’s session is a 工作階段 in Taiwan'],
  登录会话: ['登入工作階段', 'a sign-in session is a 工作階段 in Taiwan'],
  回车: ['Enter ', 'the key is labelled Enter on Taiwan’s keyboards; the conversion keeps 回車'],
  '“': ['「', 'Taiwan quotes with corner brackets'],
  '”': ['」', 'Taiwan quotes with corner brackets'],
};

/** The expression that finds `words` in a text, the longest first. */
export const wordList = (words: readonly string[]) =>
  new RegExp(
    `(${[...words]
      .sort((a, b) => b.length - a.length)
      .map((word) => word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
      .join('|')})`,
  );
const WORD_LIST = wordList(Object.keys(WORDS));

/** The Taiwan form of a zh-CN source text: OpenCC's conversion, with the interface's own words. */
export function taiwanForm(source: string, words: RegExp = WORD_LIST): string {
  return source
    .split(words)
    .map((part, i) => (i % 2 === 1 ? WORDS[part][0] : taiwan(part)))
    .join('');
}

/**
 * The text a pattern matches, with "{n}" for its n-th capture: anchors and escapes dropped, an
 * optional space kept. Enough for the interface's patterns, which nest no capture in another.
 */
export function patternText(source: RegExp): string {
  let out = '';
  let group = 0;
  let depth = 0;
  const text = source.source.replace(/^\^/, '').replace(/\$$/, '');
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i];
    if (ch === '\\') {
      if (depth === 0) out += text[i + 1];
      i += 1;
    } else if (ch === '[' && depth > 0) {
      while (i < text.length && text[i] !== ']') i += text[i] === '\\' ? 2 : 1;
    } else if (ch === '(') {
      if (depth === 0) out += `{${(group += 1)}}`;
      depth += 1;
    } else if (ch === ')') {
      depth -= 1;
    } else if (ch === '?' && depth === 0) {
      // An optional character: the text is written with it.
    } else if (depth === 0) {
      out += ch;
    }
  }
  return out;
}
