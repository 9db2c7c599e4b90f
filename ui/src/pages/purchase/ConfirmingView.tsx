// The confirming step: the proof is with the gateway; the poll moves the order on.
import { LoaderCircle } from 'lucide-react';
import { StatusMedallion, formatCount, formatPrice } from '../../shared';
import { billExamplePicture } from './catalog';
import { CheckoutHeader, CheckoutProgress, CheckoutSection, Details, HelpLine } from './parts';
import type { PurchasePageProps } from './types';
import type { Checkout } from './useCheckout';

export function ConfirmingView({ props, checkout }: { props: PurchasePageProps; checkout: Checkout }) {
  const { facts } = checkout;
  // Without the picture the user chose (after a restart, say), the example stands in for it.
  const example = !checkout.image;
  const picture = checkout.image || billExamplePicture(checkout.shown, checkout.order);
  return (
    <CheckoutSection step="confirming">
      <CheckoutHeader title="正在确认付款" subtitle="账单截图已提交，请稍候" remaining={props.usage.monthlyRemainingCalls} navigate={props.navigate} />
      <div className="ox-purchase-card ox-result-hero">
        <StatusMedallion icon={LoaderCircle} tone="accent" label="付款信息确认中" />
        <h2>正在确认你的付款</h2>
        <p>通常几秒内即可完成，请不要重复提交</p>
      </div>
      <CheckoutProgress
        items={[
          { marker: '1', label: '已完成付款', state: 'done', note: '已完成' },
          { marker: '2', label: '确认付款信息', state: 'active', note: '进行中' },
          { marker: '3', label: '额度到账', state: 'todo', note: '待完成' },
        ]}
      />
      <Details
        rows={[
          [facts.name, `${formatCount(facts.calls)} 次`],
          ['支付金额', formatPrice(checkout.amountCents)],
          ['有效期', `${facts.validDays} 天`],
        ]}
      />
      <figure className="ox-purchase-card ox-uploaded-proof">
        <figcaption>已上传账单截图</figcaption>
        <img src={picture} alt="已上传账单截图" className={example ? 'is-example' : undefined} />
        <span className="ox-uploaded-mark">已上传</span>
      </figure>
      <div className="ox-checkout-actions">
        <button type="button" className="ds-button ds-button-primary" disabled>
          正在确认…
        </button>
        <button type="button" className="ds-button" onClick={() => checkout.go('packages')}>
          返回购买额度包
        </button>
      </div>
      <HelpLine question="确认时间较长？" action="查看帮助" onClick={() => props.navigate('help', { topic: 'quota' })} />
      <p className="ox-hint">确认完成后，额度将自动加入账户</p>
    </CheckoutSection>
  );
}
