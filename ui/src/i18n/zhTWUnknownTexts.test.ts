import STCharacters from 'opencc-js/dict/STCharacters';
import STPhrases from 'opencc-js/dict/STPhrases';
import { describe, expect, it } from 'vitest';
import { tables, translateText, wordTables } from './dictionaries';
import { taiwanForm } from './zhTWWording';

// Texts the interface does not know, the gateway's replies above all, read in zh-TW as Taiwan
// writes them: each character in the form its word asks for, and Taiwan's word where it has one,
// as the interface's own texts choose (電子郵件 for 邮箱, 登出 for 退出登录, 驗證 for 校验).
// Written for this test in the gateway's manner; none of them is a text of the interface.
const REPLIES: readonly (readonly [string, string])[] = [
  ['邮箱或密码错误', '電子郵件或密碼錯誤'],
  ['支付遇到问题请联系客服', '支付遇到問題請聯絡客服'],
  ['复制链接后在浏览器中打开', '複製連結後在瀏覽器中開啟'],
  ['请勿重复提交订单', '請勿重複提交訂單'],
  ['验证码已发送，10分钟内有效', '驗證碼已傳送，10分鐘內有效'],
  ['签名校验失败，请重新登录', '簽名驗證失敗，請重新登入'],
  ['请保持镜头干净', '請保持鏡頭乾淨'],
  ['头发遮挡面部，请重新拍摄', '頭髮遮擋面部，請重新拍攝'],
  ['磁盘空间不足，无法保存文件', '磁碟空間不足，無法儲存檔案'],
  ['网络连接失败，请检查网络设置', '網路連線失敗，請檢查網路設定'],
  ['服务器内部错误，请稍后重试', '伺服器內部錯誤，請稍後重試'],
  ['内存不足', '記憶體不足'],
  ['数据库繁忙，请稍后再试', '資料庫繁忙，請稍後再試'],
  ['登录已过期，请重新登录', '登入已過期，請重新登入'],
  ['发送过于频繁，请 60 秒后再试', '傳送過於頻繁，請 60 秒後再試'],
  ['该邮箱已注册，请直接登录', '該電子郵件已註冊，請直接登入'],
  ['账号已被冻结，如有疑问请联系客服', '帳號已被凍結，如有疑問請聯絡客服'],
  ['余额不足，请先充值', '餘額不足，請先儲值'],
  ['支付超时，订单已取消', '支付逾時，訂單已取消'],
  ['请求参数错误：缺少 device_id', '請求引數錯誤：缺少 device_id'],
  ['设备数量已达上限，请在其他设备上退出登录后重试', '裝置數量已達上限，請在其他裝置上登出後重試'],
  ['系统维护中，预计 30 分钟后恢复', '系統維護中，預計 30 分鐘後恢復'],
  ['接口调用频率超出限制，请稍后再试', '介面呼叫頻率超出限制，請稍後再試'],
  ['图片格式不支持，请上传 JPG 或 PNG 文件', '圖片格式不支援，請上傳 JPG 或 PNG 檔案'],
  ['反馈已提交，我们会在 24 小时内回复', '回饋已提交，我們會在 24 小時內回覆'],
  ['当前版本过低，请更新到最新版本', '目前版本過低，請更新到最新版本'],
  ['令牌已失效，请重新获取', '令牌已失效，請重新取得'],
  ['复杂密码更安全，请勿与其他网站重复使用', '複雜密碼更安全，請勿與其他網站重複使用'],
  ['请勿频繁刷新页面', '請勿頻繁重新整理頁面'],
  ['发票将发送到您的邮箱', '發票將傳送到您的電子郵件'],
  ['干扰项已清除，数据已同步到云端', '干擾項已清除，資料已同步到雲端'],
  ['签到成功，获得 5 次额度', '簽到成功，獲得 5 次額度'],
  ['请在钟表应用中校准系统时间，时钟偏差超过 5 分钟', '請在鐘錶應用中校準系統時間，時鐘偏差超過 5 分鐘'],
  ['关系不存在，或已解除绑定', '關係不存在，或已解除繫結'],
  ['回复内容不能为空', '回覆內容不能為空'],
  ['复核未通过，请修改后重新提交', '複核未通過，請修改後重新提交'],
  ['链接已过期，请重新发起请求', '連結已過期，請重新發起請求'],
  ['请将“审核”结果截图发给客服', '請將「審核」結果截圖發給客服'],
  ['服务端没有返回文字内容，连接已断开', '服務端沒有返回文字內容，連線已中斷'],
  ['恢复目标发生变化，请重新下载安装包', '恢復目標發生變化，請重新下載安裝包'],
  ['每个账号只能在一台电脑上使用', '每個帳號只能在一臺電腦上使用'],
  ['请在系统设置里允许通知，然后校准时间', '請在系統設定裡允許通知，然後校準時間'],
];

// What the character table alone made of such texts, and mainland words beside Taiwan's.
const WRONG = [
  '聯系', '關系', '復制', '重復', '復雜', '分鍾', '時鍾', '鍾表', '籤名', '籤到', '幹淨', '幹擾', '頭發', '返迴', '恢複', '繫統',
  '鏈接', '郵箱', '磁盤', '網絡', '設置', '服務器', '文件', '內存', '數據', '登錄', '發送', '刷新', '超時', '充值',
];

/** The simplified characters that OpenCC's words write otherwise than its character table: 系 (係, 繫), 发 (髮) ... */
function ambiguousCharacters(): Set<string> {
  const first = new Map(STCharacters.split('|').map((entry) => entry.split(' ') as [string, string]));
  const found = new Set<string>();
  for (const [word, form] of STPhrases.split('|').map((entry) => entry.split(' '))) {
    if (word.length !== form.length) continue;
    for (let i = 0; i < word.length; i += 1) if (form[i] !== (first.get(word[i]) ?? word[i])) found.add(word[i]);
  }
  return found;
}

describe('zh-TW texts the interface does not know', () => {
  it.each(REPLIES)('%j reads %j', (source, shown) => {
    expect(tables.zhTWPhrases.has(source) || tables.dictionaries.en.exact.has(source)).toBe(false);
    expect(translateText(source, 'zh-TW')).toBe(shown);
  });

  it('read as OpenCC’s conversion to Taiwan usage with the interface’s words, with no wrong form left', () => {
    const shown = REPLIES.map(([source]) => translateText(source, 'zh-TW'));
    expect(REPLIES.map(([source]) => taiwanForm(source))).toEqual(shown);
    expect(WRONG.filter((wrong) => shown.some((text) => text.includes(wrong)))).toEqual([]);
    // The corpus puts every character named above in words that need another form than its first.
    const ambiguous = ambiguousCharacters();
    const held = new Set(REPLIES.flatMap(([source]) => [...source]).filter((ch) => ambiguous.has(ch)));
    expect([...'系复钟签干发余台只里面后准'].filter((ch) => !held.has(ch))).toEqual([]);
  }, 60_000);

  it('ship a word table of a few thousand entries', () => {
    const entries = wordTables.words.split('|');
    expect(entries.length).toBeGreaterThan(3_000);
    expect(entries.length).toBeLessThan(6_000);
    expect(entries).toEqual(expect.arrayContaining(['头发 頭髮', '干净 乾淨', '服务器 伺服器', '返回 返回']));
    expect(wordTables.ownWords).toContainEqual(['邮箱', '電子郵件']);
  });
});
