import { useRef, useState, type FormEvent } from 'react';
import { networkErrorText, type ApiClient } from '../api';
import { LanguageFailedNotice } from '../appearance';
import type { DetectedInstallation } from '../app/firstAccountData';
import { deleteSavedLogin, DRAG_REGION_ATTRIBUTE, loadSavedLoginPassword, sameIdentifier, type SessionStore } from '../native';
import { workingButton } from '../shared/focusKeeping';
import { focusLanding, useFocusWhenShown } from '../shared/focusLanding';
import { useFailureLine } from '../shared/useFailureLine';
import { PasswordField, SignInHero, SignInNotes } from './SignInParts';
import { codeCountdown, codeDigits, codeProblem, submitProblem, type CardMode } from './rules';
import { signIn, type SignedIn } from './signIn';
import { useCodeButton } from './useCodeButton';

const HEADINGS: Record<CardMode, [string, string]> = {
  login: ['欢迎回来', '登录你的 Oxtaven 账号'],
  register: ['创建账号', '注册 Oxtaven，领取新用户免费额度'],
  reset: ['找回密码', '通过邮箱验证码重置密码'],
};
const SUBMIT: Record<CardMode, [string, string]> = {
  login: ['登录', '正在登录...'],
  register: ['注册', '正在注册...'],
  reset: ['重置密码', '正在重置...'],
};
const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };

/** The card's messages that report progress; every other message is a problem, drawn as one. */
const NOTICES = new Set(['如果该邮箱已注册，验证码已发送，请查收邮件', '密码已重置，请使用新密码登录']);

export interface SignInCardProps {
  api: ApiClient;
  store: SessionStore;
  history: string[];
  detect: () => Promise<DetectedInstallation>;
  onSignedIn: (signedIn: SignedIn) => void;
}

export function SignInCard({ api, store, history, detect, onSignedIn }: SignInCardProps) {
  const native = store.isNative();
  const [mode, setMode] = useState<CardMode>('login');
  const [identifier, setIdentifier] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [inviteCode, setInviteCode] = useState('');
  const [registrationCode, setRegistrationCode] = useState('');
  const [resetCode, setResetCode] = useState('');
  const [remember, setRemember] = useState(false);
  const [reading, setReading] = useState(false);
  const [showPassword, setShowPassword] = useState(false);
  const [showConfirmation, setShowConfirmation] = useState(false);
  // The message line, and for a failed gateway call the step that failed (see useFailureLine).
  const [{ message, failedStep }, setMessageLine] = useState({ message: '', failedStep: '' });
  const setMessage = (text: string, step = '') => setMessageLine({ message: text, failedStep: step });
  const failureLine = useFailureLine();
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const request = useRef(0);
  // The card's heading takes the focus when it opens, so that the focus never rests on the body
  // and the first Tab leads into the card. Not the first field: WebKitGTK keeps repainting a field
  // that holds the caret in the focused window, a tenth of a core and more for as long as the
  // window waits at this card.
  const headingRef = useRef<HTMLHeadingElement>(null);
  useFocusWhenShown(headingRef);
  const registrationButton = useCodeButton();
  const resetButton = useCodeButton();

  const trimmed = identifier.trim();
  const inHistory = history.some((entry) => sameIdentifier(entry, trimmed));
  const codeButton = mode === 'reset' ? resetButton : registrationButton;

  function switchMode(next: CardMode) {
    request.current += 1;
    setReading(false);
    setPassword('');
    setRemember(false);
    setMessage('');
    setShowPassword(false);
    setShowConfirmation(false);
    setRegistrationCode('');
    setMode(next);
  }

  function textButton(next: CardMode) {
    setMode(next);
    setMessage('');
  }

  function changeIdentifier(value: string) {
    request.current += 1;
    setReading(false);
    setIdentifier(value);
    if (mode === 'login') {
      setPassword('');
      setRemember(false);
    }
  }

  async function sendCode() {
    const button = codeButton;
    if (button.sending || button.seconds > 0) return;
    const problem = codeProblem(mode, identifier);
    if (problem) {
      setMessage(problem);
      return;
    }
    const resetting = mode === 'reset';
    button.setSending(true);
    setMessage('');
    try {
      const answer = resetting
        ? await api.sendPasswordResetCode(identifier)
        : await api.sendRegistrationEmailCode(identifier);
      button.start(codeCountdown(answer.expiresInSeconds));
      if (resetting) setMessage('如果该邮箱已注册，验证码已发送，请查收邮件');
    } catch (error) {
      setMessage(networkErrorText(error, '验证码发送失败'), '验证码发送失败');
    } finally {
      button.setSending(false);
    }
  }

  async function fillSavedPassword() {
    request.current += 1;
    const mine = request.current;
    setReading(true);
    setMessage('');
    try {
      const saved = await loadSavedLoginPassword(trimmed);
      if (request.current !== mine) return;
      if (saved === null || saved === undefined || saved === '') {
        setMessage('没有找到已保存的密码，请手动输入');
      } else {
        setPassword(saved);
        setRemember(true);
      }
    } catch {
      if (request.current === mine) setMessage('无法读取已保存的密码，请手动输入');
    } finally {
      if (request.current === mine) setReading(false);
    }
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busyRef.current) return;
    const problem = submitProblem(mode, { identifier, password, confirmation, registrationCode, resetCode });
    if (problem) {
      setMessage(problem);
      return;
    }
    busyRef.current = true;
    setBusy(true);
    try {
      if (mode === 'reset') {
        try {
          await api.resetPassword(identifier, resetCode, password);
        } catch (error) {
          setMessage(networkErrorText(error, '密码找回失败'), '密码找回失败');
          return;
        }
        if (native) await deleteSavedLogin(trimmed).catch(() => undefined);
        setMode('login');
        setPassword('');
        setRemember(false);
        setResetCode('');
        setMessage('密码已重置，请使用新密码登录');
        return;
      }
      request.current += 1;
      try {
        const signedIn = await signIn(
          { mode, identifier, password, inviteCode, registrationCode, remember },
          { api, store, native, history, detect },
        );
        setPassword('');
        setConfirmation('');
        setMessage('');
        onSignedIn(signedIn);
      } catch (error) {
        const step = mode === 'register' ? '注册失败' : '登录失败';
        setMessage(networkErrorText(error, step), step);
      }
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }

  const [heading, subheading] = HEADINGS[mode];
  const [submitIdle, submitBusy] = SUBMIT[mode];
  const code = mode === 'register' ? registrationCode : resetCode;
  const setCode = mode === 'register' ? setRegistrationCode : setResetCode;

  return (
    <main className="ox-auth-screen ox-signin">
      <div className="ox-drag-strip" {...dragRegion} />
      <SignInHero />

      <section className="ox-signin-card" aria-label="Oxtaven 登录注册">
        <h2 ref={headingRef} className="ox-signin-heading" {...focusLanding}>
          {heading}
        </h2>
        <p className="ox-signin-subheading">{subheading}</p>
        <LanguageFailedNotice className="ox-signin-language-failed" />

        <div className="ox-mode-switch" role="group" aria-label="登录或注册">
          <button type="button" aria-label="切换到登录" aria-pressed={mode === 'login'} onClick={() => switchMode('login')}>
            登录
          </button>
          <button
            type="button"
            aria-label="切换到注册"
            aria-pressed={mode === 'register'}
            onClick={() => switchMode('register')}
          >
            注册
          </button>
        </div>

        <form className="ox-signin-form" onSubmit={submit} noValidate>
          <label className="ds-field">
            <span>邮箱</span>
            <input
              name="identifier"
              type="email"
              placeholder="邮箱"
              autoComplete={mode === 'login' ? 'username' : 'email'}
              list={mode === 'login' ? 'ox-login-history' : undefined}
              value={identifier}
              onChange={(e) => changeIdentifier(e.target.value)}
            />
          </label>
          {mode === 'login' ? (
            <datalist id="ox-login-history">
              {history.map((entry) => (
                <option key={entry} value={entry} />
              ))}
            </datalist>
          ) : null}

          {mode !== 'login' ? (
            <div className="ds-field ox-code-field">
              <label>
                <span>邮箱验证码</span>
                <input
                  name="code"
                  inputMode="numeric"
                  autoComplete="one-time-code"
                  placeholder="邮箱验证码"
                  value={code}
                  onChange={(e) => setCode(codeDigits(e.target.value))}
                />
              </label>
              <button
                type="button"
                className="ds-button"
                {...workingButton(codeButton.sending || codeButton.seconds > 0, () => void sendCode(), codeButton.sending)}
              >
                {codeButton.label}
              </button>
            </div>
          ) : null}

          <PasswordField
            label="密码"
            name="password"
            placeholder={mode === 'reset' ? '新密码（至少 8 位）' : '密码'}
            autoComplete={mode === 'login' ? 'current-password' : 'new-password'}
            value={password}
            onChange={(value) => {
              request.current += 1;
              setPassword(value);
              setMessage('');
            }}
            shown={showPassword}
            onToggle={() => setShowPassword((s) => !s)}
            toggleLabels={['显示密码', '隐藏密码']}
          />

          {mode === 'login' ? (
            <div className="ox-remember-row">
              <label className="ds-check">
                <input
                  name="remember"
                  type="checkbox"
                  checked={remember}
                  onChange={(e) => {
                    request.current += 1;
                    setRemember(e.target.checked);
                  }}
                />
                <span>记住密码</span>
              </label>
              {native && inHistory ? (
                <button type="button" className="ox-text-button" {...workingButton(reading, () => void fillSavedPassword(), true)}>
                  {reading ? '读取中…' : '填入已保存密码'}
                </button>
              ) : null}
            </div>
          ) : null}

          {mode === 'register' ? (
            <>
              <PasswordField
                label="确认密码"
                name="confirmation"
                placeholder="确认密码"
                autoComplete="new-password"
                value={confirmation}
                onChange={setConfirmation}
                shown={showConfirmation}
                onToggle={() => setShowConfirmation((s) => !s)}
                toggleLabels={['显示确认密码', '隐藏确认密码']}
              />
              <div className="ds-field">
                <label>
                  <span>邀请码</span>
                  <input
                    name="inviteCode"
                    placeholder="好友邀请码（可选，复制后粘贴）"
                    value={inviteCode}
                    onChange={(e) => setInviteCode(e.target.value)}
                  />
                </label>
                <small className="ox-hint">GPT...</small>
              </div>
            </>
          ) : null}

          <p className={NOTICES.has(message) || !message ? 'ox-signin-message' : 'ox-signin-message is-error'} role="status">
            {failureLine(failedStep, message)}
          </p>

          <button type="submit" className="ds-button ds-button-primary ox-signin-submit" {...workingButton(busy, () => {}, true)}>
            {busy ? submitBusy : submitIdle}
          </button>
        </form>
      </section>

      <SignInNotes mode={mode} onMode={textButton} />
    </main>
  );
}
