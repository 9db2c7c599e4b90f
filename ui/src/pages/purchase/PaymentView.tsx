// The payment step: the order summary, the QR to scan, and for proof orders the bill upload.
import { CircleHelp, ShieldCheck } from 'lucide-react';
import { formatCount, formatPrice, formatSpacedPrice, workingButton } from '../../shared';
import type { PackageFacts } from '../../shared/packages';
import { billExamplePicture, paymentQrPicture } from './catalog';
import { isReceiptAuto } from './deadline';
import { CheckoutHeader, CheckoutProgress, CheckoutSection, PackageIcon, type ProgressItem } from './parts';
import { ProofUpload } from './ProofUpload';
import type { PurchasePageProps } from './types';
import type { Checkout } from './useCheckout';

function OrderSummary({ facts, onReselect }: { facts: PackageFacts; onReselect: () => void }) {
  return (
    <div className="ox-purchase-card ox-order-summary">
      <PackageIcon calls={facts.calls} />
      <div className="ox-order-summary-text">
        <strong>{facts.name}</strong>
        <span>{formatCount(facts.calls)} 次</span>
        <span>有效期 {facts.validDays} 天</span>
      </div>
      <span className="ox-order-summary-price">{formatPrice(facts.priceCents)}</span>
      <button type="button" className="ox-text-button" onClick={onReselect}>
        重新选择
      </button>
    </div>
  );
}

/** The line under an automatically confirmed order's QR. */
function receiptStatusLine(confirmationStatus: unknown, expired: boolean): string | null {
  if (confirmationStatus === 'manual_review') return '正在人工核对，已付款请勿重复支付';
  if (confirmationStatus === 'observing') return '已收到收款信息，正在核对';
  return expired ? '正在等待付款核对结果' : null;
}

function ReceiptAutoBlock({ checkout, qr, amount }: { checkout: Checkout; qr: string; amount: number }) {
  const line = receiptStatusLine(checkout.order?.confirmationStatus, checkout.expired);
  return (
    <div className="ox-purchase-card ox-pay-block" data-mode="receipt_auto">
      <h2>微信扫码支付</h2>
      <p className="ox-pay-amount">{formatSpacedPrice(amount)}</p>
      {checkout.expired ? (
        <div className="ox-pay-expired" role="status">
          <strong>付款码已过期，请勿继续付款</strong>
          <p>已付款请勿重复支付，系统会继续核对。</p>
          <p>未付款可重新生成订单。</p>
          <button
            type="button"
            className="ds-button ds-button-primary"
            {...workingButton(checkout.creating || !checkout.selected, () => void checkout.create(checkout.selected), checkout.creating)}
          >
            {checkout.creating ? '正在生成订单…' : '未付款，重新生成订单'}
          </button>
        </div>
      ) : (
        <figure className="ox-pay-qr">
          <img src={qr} alt="微信支付二维码" />
          <figcaption>请按页面显示金额付款</figcaption>
        </figure>
      )}
      {line ? <p className="ox-pay-status-line">{line}</p> : null}
    </div>
  );
}

function ProofBlock({ checkout, qr, amount }: { checkout: Checkout; qr: string; amount: number }) {
  return (
    <div className="ox-purchase-card ox-pay-block" data-mode="proof">
      <h2>微信扫码支付</h2>
      <p className="ox-pay-amount">{formatPrice(amount)}</p>
      <figure className="ox-pay-qr">
        <img src={qr} alt="微信支付二维码" />
        <figcaption>
          <span>请使用微信扫一扫完成支付</span>
          <span>请按所选金额支付，避免影响确认</span>
        </figcaption>
      </figure>
      <ProofUpload image={checkout.image} onImage={checkout.setImage} />
      <p className="ox-proof-privacy">
        <ShieldCheck size={16} aria-hidden="true" />
        <span>账单截图仅用于确认本次付款</span>
        <span>我们会严格保护你的隐私安全</span>
      </p>
      <label className="ox-proof-confirm">
        <input type="checkbox" checked={checkout.confirmed} onChange={(event) => checkout.setConfirmed(event.currentTarget.checked)} />
        我已确认付款金额和套餐信息无误
      </label>
      <button
        type="button"
        className="ds-button ds-button-primary ds-button--large"
        disabled={!checkout.confirmed || !checkout.image}
        onClick={() => void checkout.submitProof()}
      >
        我已付款，提交确认
      </button>
      <p className="ox-hint">通常几分钟内完成确认，请勿重复提交。</p>
    </div>
  );
}

function PaymentAside({ example }: { example: string }) {
  return (
    <aside className="ox-purchase-card ox-pay-aside" aria-labelledby="ox-pay-aside-title">
      <h2 id="ox-pay-aside-title">付款说明</h2>
      <ol>
        <li>
          <strong>扫描二维码</strong>
          <span>使用微信扫码完成付款</span>
        </li>
        <li>
          <strong>打开账单详情</strong>
          <span>
            在微信账单中打开
            <br />
            这笔交易的详情页
          </span>
        </li>
        <li>
          <strong>上传截图并提交</strong>
          <span>
            上传账单截图，提交后
            <br />
            等待确认到账
          </span>
        </li>
      </ol>
      <figure className="ox-bill-example">
        <figcaption>截图示例</figcaption>
        <img src={example} alt="微信账单详情示例" />
      </figure>
    </aside>
  );
}

export function PaymentView({ props, checkout }: { props: PurchasePageProps; checkout: Checkout }) {
  const { order, shown } = checkout;
  const receiptAuto = isReceiptAuto(order);
  const { facts, amountCents: amount } = checkout;
  const qr = paymentQrPicture(shown, order);
  const progress: ProgressItem[] = [
    { marker: '✓', label: '确认套餐', state: 'done' },
    { marker: '2', label: '微信支付', state: 'active' },
  ];
  if (!receiptAuto) progress.push({ marker: '3', label: '提交确认', state: 'todo' });

  return (
    <CheckoutSection step="payment" className={receiptAuto ? 'is-receipt-auto' : 'is-proof'}>
      <CheckoutHeader
        title="确认并支付"
        subtitle={receiptAuto ? '付款后系统会自动核对到账' : '完成付款并提交账单截图，额度确认后自动到账'}
        remaining={props.usage.monthlyRemainingCalls}
        navigate={props.navigate}
      />
      <CheckoutProgress items={progress} />
      <div className="ox-pay-layout">
        <div className="ox-pay-main">
          <OrderSummary facts={facts} onReselect={() => checkout.go('packages')} />
          {receiptAuto ? <ReceiptAutoBlock checkout={checkout} qr={qr} amount={amount} /> : <ProofBlock checkout={checkout} qr={qr} amount={amount} />}
          <footer className="ox-purchase-footer">
            <span>遇到问题？</span>
            <button type="button" className="ox-text-button" onClick={() => props.navigate('help', { topic: 'quota' })}>
              <CircleHelp size={14} aria-hidden="true" />
              查看购买帮助
            </button>
            <button type="button" className="ds-button" onClick={checkout.defer}>
              {receiptAuto ? '稍后再付' : '稍后付款'}
            </button>
          </footer>
        </div>
        {receiptAuto ? null : <PaymentAside example={billExamplePicture(shown, order)} />}
      </div>
    </CheckoutSection>
  );
}
