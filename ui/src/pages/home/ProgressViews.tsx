import { focusLanding, staggerStyle } from '../../shared';
import { ProgressBar, ProgressHalo, StatePage, StepList, type StepItem } from './parts';
import { STEP_WORDS, byteText, installView, updateView } from './progress';
import type { InstallProgress, UpdateDownload } from './types';

const INSTALL_STEPS: { title: string; running: string; waiting: string; done: string }[] = [
  { title: '下载中', running: '正在下载必要文件', waiting: '等待开始下载', done: '必要文件下载完成' },
  { title: '安装中', running: '正在准备 ChatGPT', waiting: '等待下载完成', done: 'ChatGPT 安装完成' },
  { title: '完成设置', running: '正在完成 Oxtaven 设置', waiting: '等待安装完成', done: '设置已完成' },
];

const amount = (downloaded: number, total: number | null) =>
  total ? `${byteText(downloaded)} / ${byteText(total)}` : `已下载 ${byteText(downloaded)}`;

export function InstallingView({ progress }: { progress: InstallProgress | null }) {
  const view = installView(progress);
  const word = STEP_WORDS[view.step];
  const measurable = view.percent !== null;
  const halo = measurable
    ? { status: `${view.percent}%`, label: `ChatGPT 下载进度 ${view.percent}%`, caption: `${byteText(view.downloaded)} / ${byteText(view.total ?? 0)}` }
    : { status: word, label: `${word} ChatGPT`, caption: view.downloading ? `已下载 ${byteText(view.downloaded)}` : 'ChatGPT' };
  const steps: StepItem[] = INSTALL_STEPS.map((s, i) => {
    const n = i + 1;
    let detail = n < view.step ? s.done : n === view.step ? s.running : s.waiting;
    if (n === 1 && view.downloading) detail = `${s.running} · ${amount(view.downloaded, view.total || null)}`;
    return { title: s.title, detail };
  });
  return (
    <StatePage
      name="installing"
      heading="欢迎使用 Oxtaven"
      hero={<ProgressHalo {...halo} value={view.percent} />}
      panel={
        <>
          <h2 className="ds-stagger" style={staggerStyle(1)} {...focusLanding}>
            正在安装 ChatGPT
          </h2>
          <p className="ox-home-lead ds-stagger" style={staggerStyle(2)}>请保持应用打开，完成后即可开始使用</p>
          <StepList steps={steps} current={view.step} />
          {view.downloading ? (
            <div className="ox-home-download">
              <ProgressBar percent={view.percent} label={view.percent === null ? '正在下载' : `已下载 ${view.percent}%`} />
              <p className="ox-home-note">下载中断也没关系，再次安装会从中断处继续</p>
            </div>
          ) : null}
        </>
      }
    />
  );
}

const UPDATE_STEPS = ['正在下载新版本', '正在安装新版本', '正在检查配置'];

export function UpdatingView({ phase, download }: { phase: string; download: UpdateDownload | null }) {
  const view = updateView(phase, download);
  const measurable = view.percent !== null;
  const halo = measurable
    ? { status: `${view.percent}%`, label: `ChatGPT 更新下载进度 ${view.percent}%`, caption: `${byteText(view.downloaded)} / ${byteText(view.total ?? 0)}`, value: view.percent }
    : { status: '正在更新', label: '正在更新 ChatGPT', caption: '请稍等', value: view.step, max: 3, spinning: true };
  const steps: StepItem[] = UPDATE_STEPS.map((title, i) => {
    const n = i + 1;
    const detail = n === 1 && view.step === 1 && download ? amount(view.downloaded, view.total || null) : '';
    return { title, detail };
  });
  return (
    <StatePage
      name="updating"
      heading="欢迎使用 Oxtaven"
      hero={<ProgressHalo {...halo} />}
      panel={
        <>
          <h2 className="ds-stagger" style={staggerStyle(1)} {...focusLanding}>
            正在安全更新 ChatGPT
          </h2>
          <p className="ox-home-lead ds-stagger" style={staggerStyle(2)}>更新过程中请不要关闭 Oxtaven，完成后会自动恢复可用。</p>
          <StepList steps={steps} current={view.step} />
          {view.step === 1 && measurable ? (
            <div className="ox-home-download">
              <ProgressBar percent={view.percent} label={`已下载 ${view.percent}%`} />
              <p className="ox-home-note">
                {view.resumed > 0 ? `已从上次中断处继续（之前已下载 ${byteText(view.resumed)}）` : '下载中断也没关系，再次更新会从中断处继续'}
              </p>
            </div>
          ) : null}
          <button type="button" className="ds-button ds-button-primary ds-stagger" style={staggerStyle(3)} disabled aria-busy="true">
            <span className="ox-spinner" aria-hidden="true" />
            更新中
          </button>
        </>
      }
    />
  );
}
