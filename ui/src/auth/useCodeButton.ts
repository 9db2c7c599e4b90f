import { useCallback, useEffect, useState } from 'react';

/** A code button's countdown in whole seconds, ticking once a second down to 0, and its sending flag. */
export function useCodeButton() {
  const [seconds, setSeconds] = useState(0);
  const [sending, setSending] = useState(false);
  const running = seconds > 0;

  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setSeconds((s) => (s > 0 ? s - 1 : 0)), 1000);
    return () => clearInterval(timer);
  }, [running]);

  const label = sending ? '发送中…' : seconds > 0 ? `${seconds} 秒` : '获取验证码';
  return { seconds, sending, setSending, start: useCallback((s: number) => setSeconds(s), []), label };
}
