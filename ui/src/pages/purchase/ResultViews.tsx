// The end of a checkout: success, or an exception with or without an order.
import { CircleAlert, CircleCheck } from 'lucide-react';
import { StatusMedallion, formatCount, formatPrice, useFailureLine } from '../../shared';
import { textOf } from '../../shared/packages';
import { CheckoutHeader, CheckoutProgress, CheckoutSection, Details, HelpLine } from './parts';
import { exceptionProblem, quotaBefore } from './results';
import type { PurchasePageProps } from './types';
import type { Checkout } from './useCheckout';

type ViewProps = { props: PurchasePageProps; checkout: Checkout };

function ResultHead({ subtitle }: { subtitle: string }) {
  return (
    <header className="ox-result-head">
      <h1>购买结果</h1>
      <p className="ox-page-subtitle">{subtitle}</p>
    </header>
  );
}

export function SuccessView({ props, checkout }: ViewProps) {
  const { facts } = checkout;
  const current = props.usage.monthlyRemainingCalls;
  return (
    <CheckoutSection step="success" className="is-result">
      <ResultHead subtitle="额度包已成功加入你的账户" />
      <div className="ox-purchase-card ox-result-hero">
        <StatusMedallion icon={CircleCheck} tone="ok" label="购买成功" />
        <h2>购买成功</h2>
        <p>{`${formatCount(facts.calls)} 次额度已到账，现在可以继续畅聊了`}</p>
      </div>
      <Details
        rows={[
          ['本次购买', facts.name],
          ['新增额度', `+${formatCount(facts.calls)}次`],
          ['支付金额', formatPrice(checkout.amountCents)],
          ['有效期', `${facts.validDays}天`],
        ]}
      />
      <div className="ox-purchase-card ox-quota-change">
        <h3>额度变化</h3>
        <div className="ox-quota-change-figures">
          <span>
            <small>购买前</small>
            <strong>{formatCount(quotaBefore(checkout.remainingBefore, current, facts.calls))}</strong>
          </span>
          <span aria-hidden="true">→</span>
          <span>
            <small>当前可用</small>
            <strong>{formatCount(current)}</strong>
          </span>
        </div>
        <p className="ox-hint">额度将按照到期时间优先使用</p>
      </div>
      {/* The steps close the result, after what was bought and what it changed. */}
      <CheckoutProgress
        items={[
          { marker: '1', label: '已完成付款', state: 'done' },
          { marker: '2', label: '已确认付款', state: 'done' },
          { marker: '3', label: '额度已到账', state: 'done' },
        ]}
      />
      <div className="ox-checkout-actions">
        <button type="button" className="ds-button ds-button-primary" onClick={() => props.navigate('home')}>
          开始使用 ChatGPT
        </button>
        <button type="button" className="ds-button" onClick={() => props.navigate('quota')}>
          查看额度详情
        </button>
        <button type="button" className="ds-button" onClick={() => checkout.go('packages')}>
          继续购买额度包
        </button>
      </div>
    </CheckoutSection>
  );
}

function CreationFailedView({ props, checkout }: ViewProps) {
  const failureLine = useFailureLine();
  return (
    <CheckoutSection step="exception" className="is-creation-failed">
      <CheckoutHeader title="订单未生成" subtitle="请检查网络后重试" remaining={props.usage.monthlyRemainingCalls} navigate={props.navigate} />
      <div className="ox-purchase-card ox-alert-card" role="alert">
        <CircleAlert size={20} aria-hidden="true" />
        <strong>暂时无法生成订单</strong>
        <p>{failureLine('创建订单失败', checkout.error)}</p>
      </div>
      <div className="ox-checkout-actions">
        <button type="button" className="ds-button ds-button-primary" disabled={!checkout.selected} onClick={() => void checkout.create(checkout.selected)}>
          重新生成订单
        </button>
        <button type="button" className="ds-button" onClick={() => checkout.go('packages')}>
          返回额度包
        </button>
      </div>
    </CheckoutSection>
  );
}

function UnconfirmedView({ props, checkout }: ViewProps) {
  const { facts } = checkout;
  const orderId = textOf(checkout.order?.id);
  return (
    <CheckoutSection step="exception" className="is-result">
      <ResultHead subtitle="这次付款暂时未能完成确认" />
      <div className="ox-purchase-card ox-result-hero">
        <StatusMedallion icon={CircleAlert} tone="warn" label="付款暂未确认" />
        <h2>暂未确认到账</h2>
        <p>我们暂时无法根据你提交的账单截图确认这笔付款，额度尚未增加。</p>
      </div>
      <CheckoutProgress
        items={[
          { marker: '1', label: '已完成付款', state: 'done' },
          { marker: '2', label: '确认付款信息', state: 'failed', note: '出现异常' },
          { marker: '3', label: '额度到账', state: 'todo', note: '待完成' },
        ]}
      />
      <Details
        rows={[
          [
            '本次购买',
            <>
              <span>{facts.name}</span>
              <span>{`${formatCount(facts.calls)}次额度`}</span>
            </>,
          ],
          ['支付金额', formatPrice(checkout.amountCents)],
          ['有效期', `${facts.validDays}天`],
        ]}
      />
      <div className="ox-purchase-card ox-exception-reasons">
        <h3>可能的原因</h3>
        <ul>
          <li>上传的截图不是账单详情完整页面</li>
          <li>截图中的付款金额与所选套餐不一致</li>
          <li>截图内容模糊或关键信息没有完整显示</li>
        </ul>
      </div>
      <div className="ox-purchase-card ox-exception-advice">
        <h3>已经付款了怎么办？</h3>
        <p>请重新打开微信账单中的这笔交易，截取完整的账单详情页面后再次提交。</p>
        <p>请不要重复付款。</p>
      </div>
      <div className="ox-checkout-actions">
        <button type="button" className="ds-button ds-button-primary" onClick={() => checkout.go('payment')}>
          重新上传账单截图
        </button>
        <button type="button" className="ds-button" onClick={() => checkout.go('packages')}>
          返回购买额度包
        </button>
      </div>
      <HelpLine
        question="仍然无法确认？"
        action="联系帮助"
        onClick={() => props.navigate('help', { topic: 'quota', problem: exceptionProblem(orderId, checkout.error) })}
      />
      <p className="ox-hint">重新提交不会重复扣款</p>
    </CheckoutSection>
  );
}

export function ExceptionView({ props, checkout }: ViewProps) {
  return checkout.order ? <UnconfirmedView props={props} checkout={checkout} /> : <CreationFailedView props={props} checkout={checkout} />;
}
