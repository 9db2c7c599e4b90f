import type { ReactNode } from 'react';
import { CallUnitExplanation, WeixinSupportAside } from '../../shared';

const QUESTIONS: readonly (readonly [string, ReactNode])[] = [
  ['“一次”是怎么计算的？', <CallUnitExplanation key="unit" />],
  ['新用户有多少免费额度？', <p key="free">注册后赠送 100 次额度，30 天内有效。之后可以邀请好友获得奖励，或购买额度包继续使用。</p>],
  [
    '怎么免费获得更多额度？',
    <>
      <p>在「邀请有礼」复制邀请文案发给好友：</p>
      <ul>
        <li>好友通过邀请码成功注册，你获得 200 次额度，好友不获得邀请奖励。</li>
        <li>好友每次充值确认到账后，你获得所购额度的 10%。</li>
        <li>邀请奖励不设上限，奖励额度自到账起 30 天有效。</li>
      </ul>
    </>,
  ],
  ['额度包有效期多久？多份额度先用哪份？', <p key="expiry">每个额度包的有效期在购买页上标明，从购买确认后开始计算。同时有多份额度时，会优先使用最早到期的那份。</p>],
  ['付款后多久到账？', <p key="paid">付款后上传这笔交易的微信账单详情截图，通常几秒内即可确认到账。如果需要人工核对，结果会发到「我的消息」里，请留意查看。</p>],
  ['打不开 ChatGPT 怎么办？', <p key="open">先在首页点「检查 ChatGPT 更新」，按提示更新或重新安装。仍然不行的话，切换到「联系客服」，问题类型选「安装 ChatGPT」，把看到的提示发给我们。</p>],
  [
    '微信连接怎么用？',
    <p key="weixin">
      打开「微信连接」并扫码后，就可以用微信远程使用这台电脑上的 Codex，进行对话、整理文件、处理表格或编写代码。任务在这台电脑上执行，请保持电脑开机、联网且不休眠。连接后，即使退出 Oxtaven，微信仍可继续使用；点击「停止连接」或退出登录后才会断开。
    </p>,
  ],
  ['退出登录或换电脑，额度会丢吗？', <p key="keep">不会。额度跟随账号保存，用同一个账号重新登录后即可继续使用。</p>],
];

/** "常见问题": each question opens to its answer; the WeChat support aside sits beside. */
export function QuestionsTab({ onContact }: { onContact: () => void }) {
  return (
    <div className="ox-help-questions">
      <section className="ox-card ox-faq-card">
        <h2>常见问题</h2>
        <p className="ox-card-lead">大部分问题都能在这里找到答案</p>
        <div className="ox-faq-list">
          {QUESTIONS.map(([question, answer]) => (
            <details key={question} className="ox-faq-entry">
              <summary>{question}</summary>
              <div className="ox-faq-answer">{answer}</div>
            </details>
          ))}
        </div>
        <footer className="ox-faq-footer">
          <span>没有找到答案？</span>
          <button type="button" className="ds-button" onClick={() => onContact()}>
            联系客服
          </button>
        </footer>
      </section>
      <WeixinSupportAside />
    </div>
  );
}
