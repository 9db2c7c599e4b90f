import { useId } from 'react';
import type { CardMode } from './rules';
import { BrandLine } from './BrandLine';

/** Where users who bought credits but cannot sign in write to. */
export const SUPPORT_ADDRESS = 'support@oxtaven.com';

export function SignInHero() {
  return (
    <section className="ox-signin-hero">
      <div className="ox-brand-mark">
        <BrandLine className="ox-brand-mark-line" />
        <span className="ox-brand-name">Oxtaven</span>
      </div>
      <BrandLine breathing className="ox-signin-hero-line" />
      <h1 className="ox-signin-title">轻松开始使用 ChatGPT</h1>
      <p className="ox-signin-lead">安装、额度与使用，一切都更简单</p>
    </section>
  );
}

/** The notes under the card: the way to reset mode and the support address, or the way back. */
export function SignInNotes({ mode, onMode }: { mode: CardMode; onMode: (mode: CardMode) => void }) {
  if (mode === 'login') {
    return (
      <footer className="ox-signin-notes">
        <button type="button" className="ox-text-button" onClick={() => onMode('reset')}>
          忘记密码？使用邮箱验证码找回
        </button>
        <p>
          已购买额度但无法登录？联系客服 <a href={`mailto:${SUPPORT_ADDRESS}`}>{SUPPORT_ADDRESS}</a>
        </p>
      </footer>
    );
  }
  if (mode === 'reset') {
    return (
      <footer className="ox-signin-notes">
        <p>验证码仅用于重置密码，不会改变你的额度和购买记录。</p>
        <button type="button" className="ox-text-button" onClick={() => onMode('login')}>
          返回登录
        </button>
      </footer>
    );
  }
  return null;
}

/**
 * A password input with its show/hide toggle. The toggle stands on the label's line, so the input
 * spans the form's width whatever the toggle's words: the password and its confirmation line up.
 */
export function PasswordField(props: {
  label: string;
  name: string;
  placeholder: string;
  autoComplete: string;
  value: string;
  onChange: (value: string) => void;
  shown: boolean;
  onToggle: () => void;
  toggleLabels: [show: string, hide: string];
}) {
  const { label, name, placeholder, autoComplete, value, onChange, shown, onToggle, toggleLabels } = props;
  const id = useId();
  return (
    <div className="ds-field ox-password-field">
      <div className="ox-password-head">
        <label htmlFor={id}>{label}</label>
        <button type="button" className="ox-toggle" onClick={onToggle}>
          {shown ? toggleLabels[1] : toggleLabels[0]}
        </button>
      </div>
      <input
        id={id}
        name={name}
        type={shown ? 'text' : 'password'}
        placeholder={placeholder}
        autoComplete={autoComplete}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}
