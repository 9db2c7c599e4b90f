import { ArrowRight, Gift, Package, RefreshCw } from 'lucide-react';
import { QUOTA_NOTES, formatCount, quotaLevel, quotaSummary, focusLanding, staggerStyle, useCountUp, workingButton } from '../../shared';
import { BrandFlower, StatePage, StatusChip } from './parts';
import type { HomePageProps } from './types';

// The working buttons stay focusable (aria-disabled), so the keyboard focus stays on them.
function UpdateCheckButton({ state, onCheck }: { state: HomePageProps["updateCheckState"]; onCheck: () => void }) {
  if (state === 'checking')
    return (
      <button type="button" className="ox-toolbar-button" {...workingButton(true, onCheck, true)}>
        <RefreshCw size={14} className="ox-spin" aria-hidden="true" />
        正在检查 ChatGPT 更新
      </button>
    );
  return (
    <button type="button" className="ox-toolbar-button" {...workingButton(false, onCheck)}>
      {state === 'current' ? <span className="ox-status-dot" aria-hidden="true" /> : <RefreshCw size={14} aria-hidden="true" />}
      {state === 'current' ? 'ChatGPT 已是最新版本' : '检查 ChatGPT 更新'}
    </button>
  );
}

function QuotaTile(props: Pick<HomePageProps, 'usage' | 'creditGrants' | 'navigate'>) {
  const summary = quotaSummary(props.usage, props.creditGrants);
  const shown = useCountUp(summary.available);
  const level = quotaLevel(props.usage.monthlyRemainingCalls);
  return (
    <button type="button" className={`ox-home-tile ox-quota-tile is-${level} ds-stagger`} style={staggerStyle(4)} onClick={() => props.navigate('quota')}>
      <h2>我的额度</h2>
      <p className="ox-quota-figure">
        <strong>{formatCount(shown)}</strong>
        <span>/ {formatCount(summary.total)} 次</span>
      </p>
      <span className="ox-thin-bar" aria-hidden="true">
        <span style={{ width: `${summary.percent}%` }} />
      </span>
      <p className="ox-quota-meta">
        <span>{summary.percent}%</span>
        <span>{QUOTA_NOTES[level]}</span>
      </p>
    </button>
  );
}

export function ReadyView(props: HomePageProps) {
  const opening = props.isOpeningChatGPT;
  return (
    <div className="ox-home-ready">
      <div className="ox-home-toolbar">
        <UpdateCheckButton state={props.updateCheckState} onCheck={props.onCheckUpdate} />
      </div>
      <StatePage
        name="ready"
        heading="欢迎使用 Oxtaven"
        hero={
          <>
            <BrandFlower ringed={opening} />
            <StatusChip tone="ok">已安装，准备就绪</StatusChip>
            <h2 className="ox-home-title ds-stagger" style={staggerStyle(1)} {...focusLanding}>
              ChatGPT 已准备就绪
            </h2>
            <p className="ox-home-lead ds-stagger" style={staggerStyle(2)}>安装和配置都已完成，随时可以开始对话</p>
            {props.accountLine ? <div className="ox-home-account ds-stagger" style={staggerStyle(3)}>{props.accountLine}</div> : null}
            <button
              type="button"
              className="ds-button ds-button-primary ds-button--large ds-stagger"
              style={staggerStyle(3)}
              {...workingButton(opening, props.onOpenChatGPT, true)}
            >
              {opening ? <span className="ox-spinner" aria-hidden="true" /> : null}
              {opening ? '正在打开 ChatGPT' : '打开 ChatGPT'}
              {opening ? null : <ArrowRight size={18} aria-hidden="true" />}
            </button>
          </>
        }
      />
      <div className="ox-home-tiles">
        <QuotaTile usage={props.usage} creditGrants={props.creditGrants} navigate={props.navigate} />
        <button type="button" className="ox-home-tile ds-stagger" style={staggerStyle(5)} onClick={() => props.navigate('referral')}>
          <Gift size={22} strokeWidth={1.75} aria-hidden="true" />
          <h2>邀请好友，免费拿额度</h2>
          <p>
            每邀请一位好友得 <b>200 次</b>，好友充值你再得 <b>10%</b>
          </p>
        </button>
        <button type="button" className="ox-home-tile ds-stagger" style={staggerStyle(6)} onClick={() => props.navigate('purchase')}>
          <Package size={22} strokeWidth={1.75} aria-hidden="true" />
          <h2>购买额度包</h2>
          <p>多种额度包，按需选择</p>
        </button>
      </div>
    </div>
  );
}
