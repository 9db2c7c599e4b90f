import { CircleQuestionMark } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { usePopover } from './popover';

/** What one call is: the paragraph and its four items. */
export function CallUnitExplanation() {
  return (
    <>
      <p>ChatGPT 每向模型发送一次请求，就扣除相应次数的额度。</p>
      <ul>
        <li>普通对话每次请求扣 1 次。</li>
        <li>一条消息如果需要多步处理（例如查资料、读写文件、运行命令），ChatGPT 会连续发送多次请求，会扣多次。</li>
        <li>选择更强的模型、更高的推理强度，或生成、修改图片时，每次请求会扣更多次数。</li>
        <li>没有成功返回结果的请求不扣额度。</li>
      </ul>
    </>
  );
}

const POPOVER_WIDTH_ROOM = 356;

/** Where the popover goes for a button's box in a window `width` wide. */
export const explainerPosition = (button: { left: number; bottom: number }, width: number) => ({
  top: button.bottom + 8,
  left: Math.max(16, Math.min(button.left, width - POPOVER_WIDTH_ROOM)),
});

/** The button "“一次”怎么算？" with its popover. */
export function CallUnitExplainer() {
  const button = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);

  usePopover(place !== null, () => setPlace(null), button, popover);
  // Drawn where the button was: a move of the window or of the page closes it.
  useEffect(() => {
    if (!place) return;
    const close = () => setPlace(null);
    window.addEventListener('resize', close);
    window.addEventListener('scroll', close, true);
    return () => {
      window.removeEventListener('resize', close);
      window.removeEventListener('scroll', close, true);
    };
  }, [place]);

  const toggle = () => {
    if (place || !button.current) return setPlace(null);
    setPlace(explainerPosition(button.current.getBoundingClientRect(), window.innerWidth));
  };

  return (
    <>
      <button ref={button} type="button" className="ox-explainer-button" aria-expanded={place !== null} onClick={toggle}>
        <CircleQuestionMark size={14} aria-hidden="true" />
        “一次”怎么算？
      </button>
      {place
        ? createPortal(
            <div ref={popover} role="dialog" aria-label="“一次”怎么算" className="ox-explainer-popover" style={place}>
              <CallUnitExplanation />
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
