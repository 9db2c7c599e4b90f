// Words of texts from outside that Taiwan writes two ways by what they mean, where the words
// around them tell which. Each word has the form it takes by default and its other senses, tried
// in order; the first whose context the source text holds gives the form. Longest match reads the
// word first as always (并发 in 并发送, 天干 in 明天干燥), so a sense may write only the word's first
// characters and leave the rest to be read again: 并 of 并发送 is 並, and 发送 then reads 傳送.
import type { Sense } from './translate';

export interface SensedWord {
  /** The form where no sense fits. */
  form: string;
  senses: readonly Sense[];
}

// A Latin name beside the word (支持 JPG, 通过 Codex, macOS 支持) names a product or a format.
const LATIN = [' ', ...'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'];

export const SENSED_WORDS: Readonly<Record<string, SensedWord>> = {
  // A Codex conversation, or one with support, is a 對話; only a sign-in's session is a 工作階段.
  会话: {
    form: '對話',
    senses: [
      { form: '工作階段', preceded: ['登录', '登入', '用户'] },
      {
        form: '工作階段',
        followed: ['已过期', '过期', '已失效', '失效', '无效', '已超时', '超时', '令牌', '凭证', 'ID', ' ID', 'Cookie', ' Cookie'],
      },
    ],
  },
  // Thanks for one's support, or backing an idea, keep 支持; technical support and a feature being
  // supported are 支援.
  支持: {
    form: '支持',
    senses: [
      {
        form: '支援',
        preceded: [
          '技术', '技術', '不', '仅', '只', '均', '都', '也', '已', '将', '尚未', '是否', '可以', '可', '能', '暂', '全面', '新增',
          '系统', '软件', '应用', '版本', '设备', '平台', '产品', '客户端', '浏览器', '插件', '服务', '目前', '当前', '现在', '现已',
          ...LATIN,
        ],
      },
      {
        form: '支援',
        followed: [
          ...LATIN, '的格式', '格式', '的系统', '的版本', '的文件', '的设备', '的浏览器', '团队', '人员', '工程师', '中心', '热线',
          '以下', '多', '中文', '自动', '批量', '导出', '导入', '上传', '下载',
        ],
      },
    ],
  },
  // Before 发 (send, issue, publish) 并 is "and": 並. 并发 alone is concurrency, 併發.
  并发: {
    form: '併發',
    senses: [{ form: '並', length: 1, followed: ['送', '到', '给', '至', '往', '放', '布', '表', '出', '起', '现', '邮件', '信', '货', '票'] }],
  },
  // A program working in the background is in 背景; an admin's back office stays 後臺.
  后台: {
    form: '後臺',
    senses: [
      { form: '背景', followed: ['下载', '运行', '更新', '同步', '安装', '播放', '静默', '自动', '常驻', '进程', '任务', '刷新', '继续', '执行'] },
      { form: '背景', preceded: ['切到', '切换到', '退到', '转到', '转入', '留在'] },
    ],
  },
  // Passing a review or a check keeps 通過; "by way of" is 透過.
  通过: {
    form: '通過',
    senses: [
      { form: '通過', followed: ['审核', '审批', '验证', '认证', '实名', '考核', '测试', '检测', '检查', '评审', '复核', '面试', '了', '率'] },
      {
        form: '透過',
        preceded: ['请', '可', '可以', '您可', '能', '能够', '需', '需要', '均可', '也可', '或', '或者', '直接', '并', '已经', '我们会', '将'],
      },
      {
        form: '透過',
        followed: [
          ...LATIN, '邮箱', '邮件', '电子邮件', '链接', '微信', '以下', '官网', '客服', '短信', '手机', '电话', '扫码', '扫描', '此',
          '该', '这', '网页', '浏览器', '设置', '我们', '工单', '应用', '支付宝', '页面', '第三方', '二维码', '上述',
        ],
      },
    ],
  },
  // 天干 (the heavenly stems) read first would leave 燥 alone: 明天干燥 is 明天乾燥.
  天干: { form: '天干', senses: [{ form: '天', length: 1, followed: ['燥'] }] },
};
