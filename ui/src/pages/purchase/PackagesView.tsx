// The package list, and the waiting view while an order for the chosen package is being created.
import { CircleHelp } from 'lucide-react';
import type { BillingPackage } from '../../api';
import { CallUnitExplainer, focusLanding, formatCount, formatPrice, formatSpacedPrice, staggerStyle } from '../../shared';
import { numberOf, packageDisplayName, textOf } from '../../shared/packages';
import { packageSections } from './catalog';
import { CheckoutHeader, CheckoutSection, PackageIcon } from './parts';
import type { PurchasePageProps } from './types';
import type { Checkout } from './useCheckout';

const WECHAT_PAY_MARK = '/assets/illustrations/wechat-pay.png';

const BADGES: Record<number, { text: string; tone: string }> = {
  1: { text: '★ 最受欢迎', tone: 'featured' },
  2: { text: '更划算', tone: 'orange' },
};

function CreditCard({ pkg, index, onChoose }: { pkg: BillingPackage; index: number; onChoose: () => void }) {
  const name = packageDisplayName(pkg);
  const badge = BADGES[index];
  return (
    <article
      className={`ox-package-card ds-stagger${index === 1 ? ' is-featured' : ''}`}
      style={staggerStyle(index + 2)}
      data-package={textOf(pkg.id)}
    >
      {badge ? <span className={`ox-package-badge is-${badge.tone}`}>{badge.text}</span> : null}
      <PackageIcon calls={pkg.callCredits} />
      <h3>{name}</h3>
      <p className="ox-package-calls">
        <strong>{formatCount(numberOf(pkg.callCredits) ?? 0)}</strong> 次
      </p>
      <p className="ox-package-price">{formatPrice(numberOf(pkg.priceCents) ?? 0)}</p>
      <p className="ox-package-days">有效期 {numberOf(pkg.validDays) ?? 0} 天</p>
      <button type="button" className={`ds-button${index === 1 ? ' ds-button-primary' : ''}`} onClick={onChoose}>
        {`选择${name}`}
      </button>
    </article>
  );
}

function MeteredRow({ pkg, onChoose }: { pkg: BillingPackage; onChoose: () => void }) {
  return (
    <li className="ox-metered-row" data-package={textOf(pkg.id)}>
      <PackageIcon calls={pkg.callCredits} />
      <span className="ox-metered-calls">{formatCount(numberOf(pkg.callCredits) ?? 0)} 次</span>
      <span className="ox-metered-price">{formatSpacedPrice(numberOf(pkg.priceCents) ?? 0)}</span>
      <button type="button" className="ds-button" onClick={onChoose}>
        选择
      </button>
    </li>
  );
}

export function PackagesView({ props, checkout }: { props: PurchasePageProps; checkout: Checkout }) {
  const { navigate, usage } = props;
  const remaining = usage.monthlyRemainingCalls;

  if (checkout.creating) {
    const name = checkout.selected ? packageDisplayName(checkout.selected) : '';
    return (
      <CheckoutSection step="packages" className="is-creating">
        <CheckoutHeader title="确认并支付" subtitle={`已选择${name}，正在生成订单`} remaining={remaining} navigate={navigate} />
        <div className="ox-purchase-card ox-creating-card" role="status" {...focusLanding}>
          <span className="ox-spinner" aria-hidden="true" />
          <strong>正在生成订单</strong>
          <p>订单准备好后即可扫码支付</p>
        </div>
      </CheckoutSection>
    );
  }

  const { credit, metered } = packageSections(props.packages);
  return (
    <CheckoutSection step="packages">
      <CheckoutHeader title="购买额度包" subtitle="按需选择额度，购买后即可使用" remaining={remaining} navigate={navigate} />
      <div className="ox-purchase-card ox-current-quota ds-stagger" style={staggerStyle(1)}>
        <div className="ox-current-quota-head">
          <span>当前可用额度</span>
          <CallUnitExplainer />
        </div>
        <p className="ox-current-quota-figure">
          <strong>{formatCount(remaining)}</strong> 次
        </p>
        <button type="button" className="ox-text-button" onClick={() => navigate('quota')}>
          查看额度明细
        </button>
      </div>

      <section className="ox-package-section" aria-labelledby="ox-credit-packages">
        <h2 id="ox-credit-packages">优惠额度包</h2>
        <div className="ox-package-grid">
          {credit.map((pkg, index) => (
            <CreditCard key={textOf(pkg.id) || index} pkg={pkg} index={index} onChoose={() => void checkout.create(pkg)} />
          ))}
        </div>
      </section>

      {metered.length > 0 ? (
        <section className="ox-package-section" aria-labelledby="ox-metered-packages">
          <div className="ox-package-section-head">
            <h2 id="ox-metered-packages">灵活补充</h2>
            <p>适合偶尔使用，有效期 365 天</p>
          </div>
          <ul className="ox-metered-list">
            {metered.map((pkg, index) => (
              <MeteredRow key={textOf(pkg.id) || index} pkg={pkg} onChoose={() => void checkout.create(pkg)} />
            ))}
          </ul>
        </section>
      ) : null}

      <footer className="ox-purchase-footer">
        <span className="ox-wechat-pay">
          <img src={WECHAT_PAY_MARK} alt="" aria-hidden="true" />
          微信支付
        </span>
        <span>购买后自动加入可用额度</span>
        <span>额度按到期时间优先使用</span>
        <button type="button" className="ox-text-button" onClick={() => navigate('help', { topic: 'quota' })}>
          <CircleHelp size={14} aria-hidden="true" />
          购买遇到问题？帮助中心
        </button>
      </footer>
    </CheckoutSection>
  );
}
