import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { SelfUpdateState } from '../app/selfUpdate';
import { SelfUpdateRow } from '../pages/settings/SelfUpdateRow';
import { SelfUpdateCard } from './SelfUpdateCard';
import { SelfUpdateVersionButton } from './SelfUpdateVersionButton';

const text = (html: string) => html.replace(/<[^>]*>/g, '|').replace(/\|+/g, '|');
const noop = () => {};

describe('self-update card', () => {
  it.each<[SelfUpdateState, string]>([
    [{ status: 'available', currentVersion: '0.1.24', version: '0.1.25', notes: '修复问题' }, '|Oxtaven v0.1.25|修复问题|立即更新|稍后|'],
    [{ status: 'downloading', version: '0.1.25', percent: null }, '|正在更新 Oxtaven|正在下载新版本|'],
    [{ status: 'downloading', version: '0.1.25', percent: 42 }, '|正在更新 Oxtaven|已下载 42%|'],
    [{ status: 'installing', version: '0.1.25' }, '|正在更新 Oxtaven|正在安装，完成后自动重启|'],
    [{ status: 'restarting', version: '0.1.25' }, '|正在更新 Oxtaven|即将重新打开|'],
    [{ status: 'error', version: '0.1.25', message: '当前版本仍可继续使用，请重新更新' }, '|更新没有完成|当前版本仍可继续使用，请重新更新|重新更新|稍后|'],
    [{ status: 'error', message: '暂时无法检查更新，请稍后重试' }, '|更新没有完成|暂时无法检查更新，请稍后重试|重新检查|稍后|'],
    [{ status: 'idle' }, ''],
    [{ status: 'current', currentVersion: '0.1.24' }, ''],
  ])('%j', (state, shown) => {
    expect(text(renderToStaticMarkup(<SelfUpdateCard state={state} onInstall={noop} onDefer={noop} />))).toBe(shown);
  });

  it('fills the bar to 18% while the percent is unknown', () => {
    const html = renderToStaticMarkup(
      <SelfUpdateCard state={{ status: 'downloading', version: '1', percent: null }} onInstall={noop} onDefer={noop} />,
    );
    expect(html).toContain('width:18%');
  });
});

describe('version button and settings row', () => {
  it.each<[SelfUpdateState, string, string]>([
    [{ status: 'checking' }, '|正在检查 Oxtaven 更新…|', '|Oxtaven 版本|当前版本|正在检查…|'],
    [{ status: 'current', currentVersion: '0.1.24' }, '|Oxtaven v0.1.24 · 已是最新版|', '|Oxtaven 版本|v0.1.24 · 已是最新版|检查更新|'],
    [{ status: 'idle', currentVersion: '0.1.24' }, '|Oxtaven v0.1.24 · 检查更新|', '|Oxtaven 版本|v0.1.24|检查更新|'],
    [{ status: 'idle' }, '|Oxtaven · 检查更新|', '|Oxtaven 版本|当前版本|检查更新|'],
  ])('%j', (state, button, row) => {
    expect(text(renderToStaticMarkup(<SelfUpdateVersionButton state={state} onCheck={noop} />))).toBe(button);
    expect(text(renderToStaticMarkup(<SelfUpdateRow state={state} onCheck={noop} />))).toBe(row);
  });

  it('disables the buttons while checking', () => {
    expect(renderToStaticMarkup(<SelfUpdateVersionButton state={{ status: 'checking' }} onCheck={noop} />)).toContain('disabled');
    expect(renderToStaticMarkup(<SelfUpdateRow state={{ status: 'checking' }} onCheck={noop} />)).toContain('disabled');
  });
});
