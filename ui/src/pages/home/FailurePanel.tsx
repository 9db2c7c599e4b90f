import { useState, type FormEvent } from 'react';
import { SUPPORT_ADDRESS } from '../../auth';
import { WeixinSupportAside, focusLanding, workingButton } from '../../shared';
import type { SupportReport } from './types';

type SendState = 'idle' | 'sending' | 'sent';

/** The report's description: the user's words and, when there is one, the diagnostic under a marker. */
export function reportDescription(text: string, diagnostic: string): string {
  const trimmed = text.trim();
  return diagnostic ? `${trimmed}\n\n[Oxtaven 自动诊断]\n${diagnostic}` : trimmed;
}

/** The panel beside a failed install or update: what happened, a safe way out, and a report form. */
export function FailurePanel(props: {
  kind: 'install' | 'update';
  diagnostic: string;
  onDismiss: () => void;
  onSubmitSupport: (report: SupportReport) => Promise<unknown>;
}) {
  const { kind, diagnostic } = props;
  const install = kind === 'install';
  const [description, setDescription] = useState('');
  const [contact, setContact] = useState('');
  const [state, setState] = useState<SendState>('idle');
  const [message, setMessage] = useState('');

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (state !== 'idle') return;
    if (!description.trim()) return setMessage('请填写问题描述');
    if (!contact.trim()) return setMessage('请填写联系方式');
    setState('sending');
    setMessage('');
    props.onSubmitSupport({ kind, description: reportDescription(description, diagnostic), contact: contact.trim() }).then(
      () => {
        setState('sent');
        setMessage('我们已收到，会尽快联系你');
      },
      () => {
        setState('idle');
        setMessage('发送失败，请检查网络后重试');
      },
    );
  };

  const lead =
    !install && diagnostic
      ? diagnostic
      : install
        ? '可能是网络不稳定或安装被中断，重新安装通常可以解决。'
        : '可能是网络不稳定或更新被中断，重新更新通常可以解决。';

  return (
    <div className="ox-failure-panel">
      <h2 {...focusLanding}>{install ? '安装没有完成' : '更新没有完成'}</h2>
      <p className="ox-home-lead">{lead}</p>
      <button type="button" className="ox-safe-exit" onClick={() => props.onDismiss()}>
        <strong>{install ? '暂不安装' : '继续使用当前版本'}</strong>
        <span>{install ? '可以稍后再安装 ChatGPT。' : '你的 ChatGPT 没有被破坏，可以正常使用。'}</span>
      </button>
      <form className="ox-report-form" onSubmit={submit} noValidate>
        <label className="ds-field">
          问题描述
          <textarea value={description} placeholder="简单说一下你遇到的问题" onChange={(e) => setDescription(e.target.value)} rows={3} />
        </label>
        <label className="ds-field">
          联系方式
          <input value={contact} placeholder="推荐填写微信号，回复更及时" onChange={(e) => setContact(e.target.value)} />
        </label>
        <button type="submit" className="ds-button" {...workingButton(state !== 'idle', () => {}, state === 'sending')}>
          {state === 'sending' ? '正在发送...' : state === 'sent' ? '已发送' : '发送给我们'}
        </button>
        {message ? (
          <p className={`ox-report-message${state === 'sent' ? ' is-ok' : ''}`} role={state === 'sent' ? 'status' : 'alert'}>
            {message}
          </p>
        ) : null}
      </form>
      <WeixinSupportAside compact />
      <p className="ox-failure-foot">
        也可以邮件联系：<a href={`mailto:${SUPPORT_ADDRESS}`}>{SUPPORT_ADDRESS}</a>
      </p>
    </div>
  );
}
