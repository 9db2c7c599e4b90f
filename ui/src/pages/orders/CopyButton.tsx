import { Check, Copy, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { copyText } from './copyText';

/** How long "已复制" or "复制失败" stays before the button rests again. */
export const COPY_FEEDBACK_MS = 1_600;

type CopyState = 'idle' | 'copied' | 'failed';

const LOOKS: Record<CopyState, { text: string; label: string; title: string; icon: typeof Copy }> = {
  idle: { text: '复制', label: '复制订单号', title: '复制订单号', icon: Copy },
  copied: { text: '已复制', label: '订单号已复制', title: '订单号已复制', icon: Check },
  failed: { text: '复制失败', label: '复制失败', title: '复制失败，请手动选择', icon: X },
};

export function CopyButton({ text }: { text: string }) {
  const [state, setState] = useState<CopyState>('idle');
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async () => {
    const done = await copyText(text);
    clearTimeout(timer.current);
    setState(done ? 'copied' : 'failed');
    timer.current = setTimeout(() => setState('idle'), COPY_FEEDBACK_MS);
  };

  const look = LOOKS[state];
  const Icon = look.icon;
  return (
    <button type="button" className={`ox-copy-button is-${state}`} aria-label={look.label} title={look.title} onClick={() => void copy()}>
      <Icon size={12} aria-hidden="true" />
      {look.text}
    </button>
  );
}
