// The bill screenshot chooser: reads the chosen picture as a data URL for the proof, keeping the
// page where it was while the preview appears.
import { ImageUp } from 'lucide-react';
import { useRef, useState, type ChangeEvent, type MouseEvent } from 'react';

/** A bill screenshot is a few hundred kilobytes; anything near this is no screenshot. */
export const PROOF_IMAGE_LIMIT_BYTES = 5 * 1024 * 1024;

/** Why a chosen file cannot be used, or null when it can. */
export function proofFileProblem(file: { type: string; size: number }): string | null {
  if (!file.type.startsWith('image/')) return '请选择图片格式的账单截图';
  if (file.size > PROOF_IMAGE_LIMIT_BYTES) return '截图文件过大，请选择 5 MB 以内的图片';
  return null;
}

type ScrollMark = { element: Element | null; x: number; y: number; left: number; top: number };

/** The window's scroll position and that of the nearest scrolling box around `from`. */
function markScroll(from: Element): ScrollMark {
  let element: Element | null = from.parentElement;
  while (element && !/(auto|scroll)/.test(getComputedStyle(element).overflowY)) element = element.parentElement;
  return { element, x: window.scrollX, y: window.scrollY, left: element?.scrollLeft ?? 0, top: element?.scrollTop ?? 0 };
}

/** Restores a scroll mark two animation frames on, after the preview has been laid out. */
function restoreScroll(mark: ScrollMark | null) {
  if (!mark) return;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      window.scrollTo(mark.x, mark.y);
      mark.element?.scrollTo(mark.left, mark.top);
    }),
  );
}

export function ProofUpload({ image, onImage }: { image: string | null; onImage: (dataUrl: string) => void }) {
  const scroll = useRef<ScrollMark | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  const remember = (event: MouseEvent<HTMLElement>) => {
    scroll.current = markScroll(event.currentTarget);
  };

  const choose = (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    // Cleared at once, so choosing the same file again is a change too.
    input.value = '';
    if (!file) return;
    const refused = proofFileProblem(file);
    setProblem(refused);
    if (refused) return;
    const reader = new FileReader();
    reader.onload = () => {
      const text = typeof reader.result === 'string' ? reader.result : '';
      if (!text.startsWith('data:image/')) {
        setProblem('请选择图片格式的账单截图');
        return;
      }
      onImage(text);
      restoreScroll(scroll.current);
    };
    reader.onerror = () => setProblem('无法读取这张图片，请重新选择');
    reader.readAsDataURL(file);
  };

  const input = <input type="file" accept="image/*" className="ds-visually-hidden" onChange={choose} />;
  return (
    <div className="ox-proof-upload">
      <h3>上传微信账单详情截图</h3>
      <p className="ox-hint">付款后，在微信账单中打开这笔交易的详情页并截图</p>
      {image ? (
        <div className="ox-proof-preview">
          <img src={image} alt="已选择的微信账单截图" />
          <label className="ox-text-button" onClick={remember}>
            {input}
            重新选择
          </label>
        </div>
      ) : (
        <label className="ox-proof-drop" onClick={remember}>
          {input}
          <ImageUp size={22} aria-hidden="true" />
          <strong>选择账单截图</strong>
          <span>支持 JPG / PNG 格式</span>
        </label>
      )}
      {problem ? (
        <p className="ox-proof-problem" role="alert">
          {problem}
        </p>
      ) : null}
    </div>
  );
}
