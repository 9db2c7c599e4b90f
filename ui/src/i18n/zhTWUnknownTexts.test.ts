import STCharacters from 'opencc-js/dict/STCharacters';
import STPhrases from 'opencc-js/dict/STPhrases';
import { describe, expect, it } from 'vitest';
import { tables, translateText, translateWritten } from './dictionaries';
import './zhTWForTests';
import { wordTables } from './zhTWTables';

// Texts the interface does not know (gateway replies, support answers, a native failure's detail)
// read in zh-TW as Taiwan writes them in software, billing and support texts: each character in
// the form its word asks for, Taiwan's word where it has one (參數, 唯讀, 工作階段, 註銷帳號), no
// word of the interface's own that depends on what its texts mean (通過 stays where a review
// passes, 地址 where mail goes), surnames kept (客服小周, 余先生) and a text already in Traditional
// left as it is. Written for this test in the manner of such texts; none of them is a text of the
// interface. Each was checked word by word against how Taiwan writes it.
const CORPUS: readonly (readonly [string, string])[] = [
  // Gateway replies: sign-in, codes, limits.
  ['邮箱或密码错误', '電子郵件或密碼錯誤'],
  ['验证码已发送，10分钟内有效', '驗證碼已傳送，10分鐘內有效'],
  ['签名校验失败，请重新登录', '簽名驗證失敗，請重新登入'],
  ['登录已过期，请重新登录', '登入已過期，請重新登入'],
  ['发送过于频繁，请 60 秒后再试', '傳送過於頻繁，請 60 秒後再試'],
  ['该邮箱已注册，请直接登录', '該電子郵件已註冊，請直接登入'],
  ['账号已被冻结，如有疑问请联系客服', '帳號已被凍結，如有疑問請聯絡客服'],
  ['请求参数错误：缺少 device_id', '請求參數錯誤：缺少 device_id'],
  ['设备数量已达上限，请在其他设备上退出登录后重试', '裝置數量已達上限，請在其他裝置上登出後重試'],
  ['接口调用频率超出限制，请稍后再试', '介面呼叫頻率超出限制，請稍後再試'],
  ['当前版本过低，请更新到最新版本', '目前版本過低，請更新到最新版本'],
  ['令牌已失效，请重新获取', '權杖已失效，請重新取得'],
  ['复杂密码更安全，请勿与其他网站重复使用', '複雜密碼更安全，請勿與其他網站重複使用'],
  ['请勿频繁刷新页面', '請勿頻繁重新整理頁面'],
  ['签到成功，获得 5 次额度', '簽到成功，獲得 5 次額度'],
  ['关系不存在，或已解除绑定', '關係不存在，或已解除綁定'],
  ['回复内容不能为空', '回覆內容不能為空'],
  ['复核未通过，请修改后重新提交', '複核未通過，請修改後重新提交'],
  ['链接已过期，请重新发起请求', '連結已過期，請重新發起請求'],
  ['服务端没有返回文字内容，连接已断开', '伺服器端沒有傳回文字內容，連線已中斷'],
  ['系统维护中，预计 30 分钟后恢复', '系統維護中，預計 30 分鐘後恢復'],
  ['请求参数不合法', '請求參數不合法'],
  ['短信验证码错误', '簡訊驗證碼錯誤'],
  ['手机号格式不正确', '手機號碼格式不正確'],
  ['用户名已存在', '使用者名稱已存在'],
  ['密码长度不能少于 8 位', '密碼長度不能少於 8 位'],
  ['该账号已在其他设备登录', '該帳號已在其他裝置登入'],
  ['登录状态已失效，请重新登录', '登入狀態已失效，請重新登入'],
  ['账号存在异常，已被临时锁定', '帳號存在異常，已被臨時鎖定'],
  ['会话已过期，请重新登录', '工作階段已過期，請重新登入'],
  ['会话无效', '工作階段無效'],
  ['访问令牌已过期', '存取權杖已過期'],
  ['请先完成实名认证', '請先完成實名認證'],
  ['实名认证已通过', '實名認證已通過'],
  ['该账号已注销', '該帳號已註銷'],
  ['注销账号后数据将无法恢复', '註銷帳號後資料將無法恢復'],
  ['重置密码链接已发送', '重設密碼連結已傳送'],
  ['请先绑定手机号', '請先綁定手機號碼'],
  ['服务端返回错误：500', '伺服器端傳回錯誤：500'],
  // Payments, orders and invoices.
  ['支付遇到问题请联系客服', '支付遇到問題請聯絡客服'],
  ['请勿重复提交订单', '請勿重複提交訂單'],
  ['余额不足，请先充值', '餘額不足，請先儲值'],
  ['支付超时，订单已取消', '支付逾時，訂單已取消'],
  ['发票将发送到您的邮箱', '發票將傳送到您的電子郵件'],
  ['支付凭证审核通过', '支付憑證審核通過'],
  ['请填写发票邮寄地址', '請填寫發票郵寄地址'],
  ['订单号 20260301123456 支付成功', '訂單編號 20260301123456 支付成功'],
  ['订单已取消，款项将在 3 个工作日内退回', '訂單已取消，款項將在 3 個工作日內退回'],
  ['退款申请已提交，请耐心等待', '退款申請已提交，請耐心等待'],
  ['该订单已支付，请勿重复付款', '該訂單已支付，請勿重複付款'],
  ['支付宝支付失败，请更换支付方式', '支付寶支付失敗，請更換支付方式'],
  ['微信支付已到账，额度已发放', '微信支付已到帳，額度已發放'],
  ['优惠券已过期', '優惠券已過期'],
  ['兑换码无效或已被使用', '兌換碼無效或已被使用'],
  ['发票已开具，请在邮箱中查收', '發票已開立，請在電子郵件中查收'],
  ['套餐到期后将自动续费', '方案到期後將自動續費'],
  ['扣费失败，请检查账户余额', '扣款失敗，請檢查帳戶餘額'],
  ['提现申请已受理', '提領申請已受理'],
  ['请在 5 分钟内完成支付', '請在 5 分鐘內完成支付'],
  ['订单号不存在', '訂單編號不存在'],
  ['请将“审核”结果截图发给客服', '請將「審核」結果截圖發給客服'],
  // Support answers and notices.
  ['反馈已提交，我们会在 24 小时内回复', '回饋已提交，我們會在 24 小時內回覆'],
  ['沟通过程中如有疑问，请随时联系我们', '溝通過程中如有疑問，請隨時聯絡我們'],
  ['请联系后台管理员', '請聯絡後臺管理員'],
  ['按回车键发送', '按 Enter 鍵傳送'],
  ['请参考使用教程完成设置', '請參考使用教學完成設定'],
  ['周一至周五 9:00-18:00 在线', '週一至週五 9:00-18:00 線上'],
  ['本周六系统升级，期间暂停服务', '本週六系統升級，期間暫停服務'],
  ['您好，感谢您的支持，问题已经修复', '您好，感謝您的支持，問題已經修復'],
  ['您的问题我们已经记录，技术同事会尽快处理', '您的問題我們已經記錄，技術同事會儘快處理'],
  ['请您提供一下截图和出错时间，方便我们排查', '請您提供一下截圖和出錯時間，方便我們檢查'],
  ['麻烦您重启一下电脑再试试', '麻煩您重新啟動一下電腦再試試'],
  ['建议您清除浏览器缓存后重新打开', '建議您清除瀏覽器快取後重新開啟'],
  ['如果还有问题，可以直接回复这条消息', '如果還有問題，可以直接回覆這條訊息'],
  ['本次会话已结束，感谢您的耐心', '本次對話已結束，感謝您的耐心'],
  ['请问还有其他可以帮您的吗？', '請問還有其他可以幫您的嗎？'],
  ['质量问题请联系售后', '品質問題請聯絡售後服務'],
  ['请前往官网下载最新版本', '請前往官網下載最新版本'],
  ['尊敬的用户，系统将于今晚升级', '親愛的用戶，系統將於今晚升級'],
  ['已记录您的问题', '已記錄您的問題'],
  ['聊天记录将保留 30 天', '聊天紀錄將保留 30 天'],
  ['回车换行', 'Enter 換行'],
  ['采访问题已发送到您的邮箱', '採訪問題已傳送到您的電子郵件'],
  ['学生成绩查询', '學生成績查詢'],
  ['每个账号只能在一台电脑上使用', '每個帳號只能在一臺電腦上使用'],
  ['请在系统设置里允许通知，然后校准时间', '請在系統設定裡允許通知，然後校準時間'],
  ['复制链接后在浏览器中打开', '複製連結後在瀏覽器中開啟'],
  ['请保持镜头干净', '請保持鏡頭乾淨'],
  ['头发遮挡面部，请重新拍摄', '頭髮遮擋面部，請重新拍攝'],
  ['标签名称不能为空', '標籤名稱不能為空'],
  // Names, and texts already in Traditional characters.
  ['客服小周', '客服小周'],
  ['余先生您好，您的订单已发货', '余先生您好，您的訂單已出貨'],
  ['您好，我是客服小余，很高兴为您服务', '您好，我是客服小余，很高興為您服務'],
  ['范经理已收到您的反馈', '范經理已收到您的回饋'],
  ['钟先生，您的退款已原路返回', '鍾先生，您的退款已原路退回'],
  ['岳先生，您的发票已开具', '岳先生，您的發票已開立'],
  ['郁女士，您反馈的问题已处理', '郁女士，您反映的問題已處理'],
  ['朴老师，您好', '朴老師，您好'],
  ['干擾項已清除', '干擾項已清除'],
  ['干扰项已清除，数据已同步到云端', '干擾項已清除，資料已同步到雲端'],
  // Device, network, file and database errors.
  ['磁盘空间不足，无法保存文件', '磁碟空間不足，無法儲存檔案'],
  ['网络连接失败，请检查网络设置', '網路連線失敗，請檢查網路設定'],
  ['服务器内部错误，请稍后重试', '伺服器內部錯誤，請稍後重試'],
  ['内存不足', '記憶體不足'],
  ['数据库繁忙，请稍后再试', '資料庫繁忙，請稍後再試'],
  ['图片格式不支持，请上传 JPG 或 PNG 文件', '圖片格式不支援，請上傳 JPG 或 PNG 檔案'],
  ['请在时钟应用程序中校准系统时间，钟表偏差超过 5 分钟', '請在時鐘應用程式中校準系統時間，鐘錶偏差超過 5 分鐘'],
  ['恢复目标发生变化，请重新下载安装包', '恢復目標發生變化，請重新下載安裝檔'],
  ['文件为只读，无法写入', '檔案為唯讀，無法寫入'],
  ['无法访问服务器，请检查网络', '無法連上伺服器，請檢查網路'],
  ['设备未授权', '裝置未授權'],
  ['设备已离线', '裝置已離線'],
  ['蓝牙未开启', '藍牙未開啟'],
  ['屏幕分辨率过低', '螢幕解析度過低'],
  ['网卡驱动异常', '網路卡驅動程式異常'],
  ['当前网络不可用', '目前網路不可用'],
  ['网络请求超时', '網路請求逾時'],
  ['DNS 解析失败', 'DNS 解析失敗'],
  ['代理服务器拒绝连接', '代理伺服器拒絕連線'],
  ['证书已过期或不受信任', '憑證已過期或不受信任'],
  ['IP 地址不在白名单内', 'IP 位址不在白名單內'],
  ['无法连接到网关', '無法連線到閘道'],
  ['端口 443 被占用', '連接埠 443 被佔用'],
  ['防火墙阻止了连接', '防火牆阻止了連線'],
  ['文件不存在', '檔案不存在'],
  ['文件夹权限不足', '資料夾權限不足'],
  ['文件大小超过限制', '檔案大小超過限制'],
  ['文件已损坏，请重新下载', '檔案已損壞，請重新下載'],
  ['找不到指定的路径', '找不到指定的路徑'],
  ['磁盘已满', '磁碟已滿'],
  ['数据库连接失败', '資料庫連線失敗'],
  ['数据库发生死锁，请重试', '資料庫發生死結，請重試'],
  ['字段长度超出限制', '欄位長度超出限制'],
  ['主键冲突', '主鍵衝突'],
  ['查询超时', '查詢逾時'],
  ['数据已过期，请刷新后重试', '資料已過期，請重新整理後重試'],
  ['记录不存在或已被删除', '紀錄不存在或已被刪除'],
  ['模板已更新', '範本已更新'],
  ['日志文件路径：C:\\Users\\admin\\AppData', '日誌檔案路徑：C:\\Users\\admin\\AppData'],
  ['时间戳无效', '時間戳記無效'],
  ['运营商网络异常', '電信業者網路異常'],
  ['域名解析失败', '網域解析失敗'],
  ['解压失败，请重新下载', '解壓縮失敗，請重新下載'],
  ['历史记录已清空', '歷史紀錄已清空'],
  ['干净的安装包', '乾淨的安裝檔'],
  // Words whose sense the words around them tell: a conversation or a sign-in's session, thanks or
  // technical support, "and" before 发 or concurrency, the background or a back office, "by way of"
  // or passing a check.
  ['请在 Codex 里新建一个会话', '請在 Codex 裡新建一個對話'],
  ['历史会话已清空', '歷史對話已清空'],
  ['登录会话已失效，请重新登录', '登入工作階段已失效，請重新登入'],
  ['会话超时，请重新登录', '工作階段逾時，請重新登入'],
  ['发票已开好并发到您邮箱', '發票已開好並發到您電子郵件'],
  ['我们会处理好并发送给您', '我們會處理好並傳送給您'],
  ['高并发请求已限流', '高併發請求已限流'],
  ['我们非常支持您的想法', '我們非常支持您的想法'],
  ['感谢您一直以来的支持', '感謝您一直以來的支持'],
  ['技术支持将在工作日回复', '技術支援將在工作日回覆'],
  ['暂不支持该格式', '暫不支援該格式'],
  ['正在后台下载更新', '正在背景下載更新'],
  ['请通过邮箱中的链接重置密码', '請透過電子郵件中的連結重設密碼'],
  ['您可以通过微信联系客服', '您可以透過微信聯絡客服'],
  ['需通过实名认证后才能使用', '需通過實名認證後才能使用'],
  ['明天干燥多风', '明天乾燥多風'],
  ['于经理会尽快联系您', '于經理會儘快聯絡您'],
  ['由于经理不在，请稍后再试', '由於經理不在，請稍後再試'],
  ['請透過電子郵件中的連結', '請透過電子郵件中的連結'],
  ['正在背景下載更新', '正在背景下載更新'],
];

// Forms that a character table, the interface's own words or OpenCC's own choices gave such texts.
const WRONG = [
  '聯系', '關系', '復制', '重復', '復雜', '分鍾', '時鍾', '鍾表', '籤名驗證', '籤到', '幹淨', '幹擾', '頭發', '返迴', '恢複', '繫統',
  '鏈接', '郵箱', '磁盤', '網絡', '設置', '服務器', '文件', '內存', '數據', '登錄', '發送', '刷新', '超時', '充值',
  '審核透過', '已透過', '溝透過', '位址管理', '郵寄位址', '背景管理員', '對話已過期', 'Enter 鍵', '標簽', '小週', '引數', '只讀',
  '訪問伺服器', '訪問令牌', '登出帳號', '登出賬號', '教程', '餘先生', '小餘', '範經理', '鐘先生', '稽核', '賬',
  '一個工作階段', '歷史工作階段', '併發到', '併發送', '支援您的想法', '以來的支援', '後臺下載', '通過電子郵件', '通過微信', '明天干燥', '於經理會',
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
  it.each(CORPUS)('%j reads %j', (source, shown) => {
    expect(tables.zhTWPhrases.has(source) || tables.dictionaries.en.exact.has(source)).toBe(false);
    expect(translateText(source, 'zh-TW')).toBe(shown);
    // What people wrote takes the same conversion.
    expect(translateWritten(source, 'zh-TW')).toBe(shown);
  });

  it('leave no wrong form, and cover the characters whose form depends on their word', () => {
    expect(CORPUS.length).toBeGreaterThanOrEqual(100);
    const shown = CORPUS.map(([, text]) => text);
    // 'Enter 鍵' is right after a space, wrong glued to the word before.
    expect(WRONG.filter((wrong) => shown.some((text) => text.includes(wrong) && !text.includes(` ${wrong}`)))).toEqual([]);
    const ambiguous = ambiguousCharacters();
    const held = new Set(CORPUS.flatMap(([source]) => [...source]).filter((ch) => ambiguous.has(ch)));
    expect([...'系复钟签干发余台只里面后准周'].filter((ch) => !held.has(ch))).toEqual([]);
  }, 60_000);

  it('ship a word table of some thousands of entries, Taiwan’s forms of such texts apart', () => {
    const entries = wordTables.words.split('|');
    expect(entries.length).toBeGreaterThan(5_000);
    expect(entries.length).toBeLessThan(12_000);
    expect(entries).toEqual(expect.arrayContaining(['头发 頭髮', '干净 乾淨', '服务器 伺服器', '返回 返回', '标签 標籤', '本周 本週', '余额 餘額', '采访 採訪']));
    expect(wordTables.ownWords).toContainEqual(['通过', '透過']);
    expect(wordTables.outsideWords).not.toContainEqual(['通过', '透過']);
    expect(wordTables.outsideWords).toContainEqual(['参数', '參數']);
    expect(wordTables.ambiguous).toContain('干');
  });
});
