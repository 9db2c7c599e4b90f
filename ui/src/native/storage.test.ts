import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installMemoryStorage, removeMemoryStorage } from '../../test/support/fakeBridge';
import {
  installId,
  readChatgptAccountChoice,
  readGlassClarity,
  readLoginHistory,
  readLowQuotaReminder,
  readTheme,
  readUiLanguage,
  StorageKeys,
  withIdentifierFirst,
  writeChatgptOwnRemoved,
} from './storage';
import { classifyWeixinRuntimeError } from './weixinRuntimeError';

let items: Map<string, string>;
beforeEach(() => void (items = installMemoryStorage()));
afterEach(removeMemoryStorage);

describe('local storage keys', () => {
  it.each([
    [undefined, []],
    ['["a@b.c", 3, null, "B@c.d"]', ['a@b.c', 'B@c.d']],
    ['{"a": 1}', []],
    ['not json', []],
  ])('login history %j reads as %j', (text, history) => {
    if (text !== undefined) items.set(StorageKeys.loginHistory, text);
    expect(readLoginHistory()).toEqual(history);
  });

  it('keeps 20 identifiers, newest first, one per spelling ignoring case', () => {
    let history: string[] = [];
    for (let i = 1; i <= 21; i += 1) history = withIdentifierFirst(history, `u${i}@x.io`);
    expect(history).toHaveLength(20);
    expect(history[0]).toBe('u21@x.io');
    expect(history).not.toContain('u1@x.io');
    history = withIdentifierFirst(history, 'U5@X.io');
    expect(history.filter((h) => h.toLowerCase() === 'u5@x.io')).toEqual(['U5@X.io']);
    expect(history[0]).toBe('U5@X.io');
  });

  it.each([
    [{ [StorageKeys.glassClarity]: '72.6' }, 73],
    [{ [StorageKeys.glassClarity]: 'abc' }, 0],
    [{ [StorageKeys.glassClarity]: '150' }, 100],
    [{ [StorageKeys.glassClarity]: '-5' }, 0],
    [{ [StorageKeys.legacyGlass]: 'vivid' }, 90],
    [{ [StorageKeys.legacyGlass]: 'bright' }, 0],
    [{ [StorageKeys.glassClarity]: '10', [StorageKeys.legacyGlass]: 'vivid' }, 10],
    [{}, 0],
  ])('glass clarity from %j is %i', (stored, clarity) => {
    for (const [k, v] of Object.entries(stored)) items.set(k, v);
    expect(readGlassClarity()).toBe(clarity);
  });

  it('reads every other key with its default', () => {
    expect([readTheme(), readUiLanguage(), readLowQuotaReminder(), readChatgptAccountChoice()]).toEqual(['system', 'zh-CN', true, null]);
    items.set(StorageKeys.theme, 'dark');
    items.set(StorageKeys.uiLanguage, 'fr');
    items.set(StorageKeys.lowQuotaReminder, 'off');
    items.set(StorageKeys.chatgptAccount, 'anything');
    expect([readTheme(), readUiLanguage(), readLowQuotaReminder(), readChatgptAccountChoice()]).toEqual(['dark', 'zh-CN', false, 'oxtaven']);
    writeChatgptOwnRemoved(true);
    expect(items.get(StorageKeys.chatgptOwnRemoved)).toBe('1');
    writeChatgptOwnRemoved(false);
    expect(items.has(StorageKeys.chatgptOwnRemoved)).toBe(false);
  });

  it('creates the install id once, and a fresh one each time when storage fails', () => {
    const id = installId();
    expect(id).toMatch(/^oxtaven_codex_install_[0-9a-f-]{36}$/);
    expect(installId()).toBe(id);
    installMemoryStorage(true);
    const a = installId();
    expect(a).toMatch(/^oxtaven_codex_install_/);
    expect(installId()).not.toBe(a);
  });
});

describe('WeChat runtime errors', () => {
  it.each([
    ['启动失败: weixin_runtime_error:codexCliMissing:  Codex CLI 文件不存在  \nmore', { kind: 'error', code: 'codexCliMissing', message: 'Codex CLI 文件不存在' }],
    ['weixin_runtime_repair_required:appServerIncompatible:需要修复', { kind: 'repair', code: 'appServerIncompatible', message: '需要修复' }],
    ['weixin_runtime_error:cancelled:', { kind: 'error', code: 'cancelled', message: '微信连接暂时不可用。' }],
    ['weixin_runtime_repair_required: 请修复 ChatGPT', { kind: 'repair', code: 'legacyRepairRequired', message: '请修复 ChatGPT' }],
    ['weixin_runtime_repair_required:', { kind: 'repair', code: 'legacyRepairRequired', message: 'Codex 运行环境需要修复。' }],
    [new Error('x weixin_runtime_error:configFailed:写入失败'), { kind: 'error', code: 'configFailed', message: '写入失败' }],
    ['weixin_runtime_error:bad code:x', undefined],
    ['请先登录 Oxtaven，再连接微信。', undefined],
    [undefined, undefined],
  ])('%s', (error, result) => expect(classifyWeixinRuntimeError(error)).toEqual(result));
});
