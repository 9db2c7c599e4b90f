import type { InterfaceLanguage } from './invite';

/** "奖励说明": the three rules; in simplified Chinese each sits on one line. */
export function ReferralRules({ language }: { language: InterfaceLanguage }) {
  return (
    <section className={`ox-card ox-referral-rules${language === 'zh-CN' ? ' is-single-line' : ''}`}>
      <h2>奖励说明</h2>
      <dl>
        <div>
          <dt>注册奖励</dt>
          <dd>
            <span>好友用你的邀请码注册，你获得 </span>
            <strong>200 次</strong>
          </dd>
        </div>
        <div>
          <dt>充值奖励</dt>
          <dd>
            <span>好友每笔充值，你获得所购次数的 </span>
            <strong>10%</strong>
          </dd>
        </div>
        <div>
          <dt>有效期</dt>
          <dd>
            <span>奖励到账后 </span>
            <strong>30 天</strong>
            <span>内有效，累计不设上限</span>
          </dd>
        </div>
      </dl>
    </section>
  );
}
