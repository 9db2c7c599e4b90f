import { Copy, Gift, UserPlus, Wallet, type LucideIcon } from 'lucide-react';
import type { ReferralInfo, Usage } from '../../api';
import { useAppearance } from '../../appearance';
import type { Navigate } from '../../frame/pages';
import { PageHeader, formatCount } from '../../shared';
import '../../styles/referral.css';
import { inviteLink, inviteText } from './invite';
import { InviteText } from './InviteText';
import { ReferralRecords } from './ReferralRecords';
import { ReferralRules } from './ReferralRules';
import { referralFigures } from './records';
import { useCopyFeedback } from './useCopyFeedback';

export interface ReferralPageProps {
  referralInfo: ReferralInfo;
  usage: Usage;
  navigate: Navigate;
  /** Puts a text on the clipboard: true on success, false when there is no clipboard or it refused. */
  copyToClipboard: (text: string) => Promise<boolean>;
}

function OfferFigure(props: { icon: LucideIcon; name: string; value: string; unit: string; note: string }) {
  const Icon = props.icon;
  return (
    <div>
      <span className="ox-referral-offer-name">
        <Icon size={16} aria-hidden="true" />
        {props.name}
      </span>
      <p>
        <strong>{props.value}</strong>
        <span>{props.unit}</span>
      </p>
      <span className="ox-referral-offer-note">{props.note}</span>
    </div>
  );
}

const COPY_LABELS = { copied: '已复制邀请文案', failed: '复制失败，请重试' } as const;

/** 邀请有礼: the offer, the invite text to send, the figures, the rules and the invite records. */
export function ReferralPage(props: ReferralPageProps) {
  const info = props.referralInfo;
  // The text field is the user's own text to send and is not translated in place: it follows the
  // language setting itself, the moment the setting changes.
  const { language } = useAppearance();
  const code = typeof info.referralCode === 'string' ? info.referralCode : String(info.referralCode ?? '');
  const text = inviteText(language, code, inviteLink(info.referralLink, info.referralCode));
  const figures = referralFigures(info);
  const copy = useCopyFeedback(props.copyToClipboard);

  return (
    <section className="ox-page ox-referral-page" data-page="referral">
      <PageHeader
        title="邀请有礼"
        subtitle="好友注册和充值，都能为你带来额度奖励"
        remaining={props.usage.monthlyRemainingCalls}
        onOpenQuota={() => props.navigate('quota')}
      />
      <section className="ox-card ox-referral-offer">
        <div className="ox-referral-offer-text">
          <Gift size={22} strokeWidth={1.75} aria-hidden="true" />
          <h2>邀请好友，赚取额度</h2>
          <p>奖励只发给邀请人，累计不设上限</p>
        </div>
        <div className="ox-referral-offer-figures">
          <OfferFigure icon={UserPlus} name="注册奖励" value="200" unit="次" note="好友注册成功" />
          <OfferFigure icon={Wallet} name="充值奖励" value="10" unit="%" note="好友每笔充值到账" />
        </div>
      </section>
      <section className="ox-card ox-referral-share">
        <div className="ox-referral-share-head">
          <div>
            <h2>发给好友</h2>
            <p>复制完整文案，好友点开链接就能找到下载入口。</p>
          </div>
          <button type="button" className="ds-button ds-button-primary" aria-live="polite" onClick={() => copy.run(text)}>
            <Copy size={16} aria-hidden="true" />
            {copy.outcome ? COPY_LABELS[copy.outcome] : '复制邀请文案'}
          </button>
        </div>
        <InviteText text={text} language={language} />
      </section>
      <section className="ox-referral-figures">
        <div className="ox-card">
          <span>已邀请好友</span>
          <strong>{`${formatCount(figures.invited)} 人`}</strong>
        </div>
        <div className="ox-card">
          <span>累计获得奖励</span>
          <strong>{`${formatCount(figures.earned)} 次`}</strong>
        </div>
        <div className="ox-card">
          <span>其中充值奖励</span>
          <strong>{`${formatCount(figures.recharge)} 次`}</strong>
        </div>
      </section>
      <ReferralRules language={language} />
      <ReferralRecords records={info.records ?? []} />
    </section>
  );
}
