import { Send } from 'lucide-react';
import { useState, type Ref } from 'react';
import type { SupportRequestInput } from '../../api';
import { WeixinSupportButton, focusLanding, workingButton } from '../../shared';
import { TOPICS, supportRequest, type TopicKey } from './requests';

export const SUPPORT_EMAIL = 'support@oxtaven.com';

type Sending = 'idle' | 'sending' | 'sent';

/** "把问题发给我们": topic, description and contact, sent once. */
export function ContactForm(props: {
  topic: TopicKey;
  onTopic: (topic: TopicKey) => void;
  problem: string;
  onProblem: (text: string) => void;
  onSubmit: (request: SupportRequestInput) => Promise<unknown>;
  onSent: () => void;
  onOpenQuota: () => void;
  /** The form's heading, where the focus goes when something opens the form. */
  headingRef?: Ref<HTMLHeadingElement>;
}) {
  const [contact, setContact] = useState('');
  const [state, setState] = useState<Sending>('idle');
  const [error, setError] = useState<string | null>(null);

  const send = () => {
    if (state !== 'idle') return;
    const request = supportRequest(props.topic, props.problem, contact);
    if (typeof request === 'string') return setError(request);
    setError(null);
    setState('sending');
    props.onSubmit(request).then(
      () => {
        setState('sent');
        props.onSent();
      },
      () => {
        setState('idle');
        setError('发送失败，请检查网络后重试');
      },
    );
  };

  return (
    <section className="ox-card ox-contact-card">
      <h2 ref={props.headingRef} {...focusLanding}>
        把问题发给我们
      </h2>
      <p className="ox-card-lead">留下联系方式，推荐微信，回复更及时</p>
      <form
        className="ox-contact-form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          send();
        }}
      >
        <div className="ox-topic-switch" role="group" aria-label="问题类型">
          <span className="ox-field-label" aria-hidden="true">
            问题类型
          </span>
          {TOPICS.map(([key, label]) => (
            <button key={key} type="button" aria-pressed={props.topic === key} className={props.topic === key ? 'is-selected' : undefined} onClick={() => props.onTopic(key)}>
              {label}
            </button>
          ))}
        </div>
        <label className="ox-field">
          <span>问题描述</span>
          <textarea rows={5} placeholder="请简单描述你遇到的问题" value={props.problem} onChange={(event) => props.onProblem(event.target.value)} />
        </label>
        <label className="ox-field">
          <span>联系方式</span>
          <input type="text" placeholder="推荐填写微信号，回复更及时" value={contact} onChange={(event) => setContact(event.target.value)} />
        </label>
        {error ? (
          <p className="ox-inline-error" role="alert">
            {error}
          </p>
        ) : null}
        {state === 'sent' ? (
          <p className="ox-contact-sent" role="status">
            我们已收到，会尽快联系你
          </p>
        ) : null}
        <div className="ox-contact-actions">
          <button type="submit" className="ds-button ds-button-primary" {...workingButton(state !== 'idle', () => {}, state === 'sending')}>
            <Send size={16} aria-hidden="true" />
            {state === 'sending' ? '正在发送...' : state === 'sent' ? '已发送' : '发送给我们'}
          </button>
          <button type="button" className="ox-text-button" onClick={() => props.onOpenQuota()}>
            先查看额度和使用记录
          </button>
          <WeixinSupportButton />
        </div>
        <p className="ox-contact-mail">
          也可以邮件联系：<span className="ox-contact-mail-address">{SUPPORT_EMAIL}</span>
        </p>
      </form>
    </section>
  );
}
