import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installMemoryStorage, removeMemoryStorage } from '../../../test/support/fakeBridge';
import type { CodexAccountStatus, SystemProxyStatus } from '../../native';
import { AccountChoice, NO_SESSION, REOPEN_FAILED, SWITCH_FAILED } from './controller';
import type { AccountChoiceNative } from './native';
import { accountView } from './view';

const OWN: CodexAccountStatus = { mode: 'own', ownLogin: true, ownAccountName: 'me@example.com' };
const RELAY: CodexAccountStatus = { mode: 'oxtaven', ownLogin: false, ownAccountName: null };

/** Scripted native commands that log every call in order. */
function fakeNative() {
  const calls: string[] = [];
  const script = {
    configured: false as boolean | Promise<boolean>,
    status: RELAY as CodexAccountStatus | Error,
    writeFails: null as string | null,
    switchFails: null as string | null,
    opened: true as boolean | 'fails',
    probes: [] as (boolean | 'fails')[],
    agentFails: false,
  };
  const native: AccountChoiceNative = {
    codexAccountStatus: async () => {
      calls.push('codex_account_status');
      if (script.status instanceof Error) throw '读取失败';
      return script.status;
    },
    isRealCodexConfigured: async (input) => {
      calls.push(`is_real_codex_configured:${input.allow_real_write}`);
      return script.configured;
    },
    writeConfig: async (request) => {
      calls.push(`write_real_codex_config:${request.deviceToken}:${request.model}:${request.provider}`);
      if (script.writeFails) throw script.writeFails;
      return {};
    },
    switchToOwn: async () => {
      calls.push('switch_codex_to_own_account');
      if (script.switchFails !== null) throw script.switchFails;
      return OWN;
    },
    signOutOwn: async (forget) => {
      calls.push(`sign_out_own_chatgpt_account:${forget}`);
      return { mode: 'none', ownLogin: false, ownAccountName: null };
    },
    openCodexApp: async (relay) => {
      calls.push(`open_codex_app:${relay.host}:${relay.port}:${relay.secure}`);
      if (script.opened === 'fails') throw '启动失败';
      return { opened: script.opened };
    },
    setSystemProxyAgent: async (host, enabled) => {
      calls.push(`set_chatgpt_system_proxy_agent:${host}:${enabled}`);
      if (script.agentFails) throw '中文网络助手尚未就绪，已保留原网络设置';
      return null;
    },
    setSystemProxy: async (host, enabled) => {
      calls.push(`set_chatgpt_system_proxy:${host}:${enabled}`);
      return 'applied' as SystemProxyStatus;
    },
    probeDirect: async () => {
      calls.push('probe_openai_config_direct');
      const next = script.probes.shift() ?? true;
      if (next === 'fails') throw '检查中文配置失败: cancelled';
      return next;
    },
  };
  return { native, calls, script };
}

let storage: Map<string, string>;
let now = 1_000_000;
let token: string | null = 'token-1';
let installed = true;
const followUps: string[] = [];

function make() {
  const fake = fakeNative();
  const choice = new AccountChoice({
    native: fake.native,
    now: () => now,
    context: {
      deviceToken: () => token,
      gatewayBaseUrl: () => 'https://gw.example/v1',
      gatewayHost: () => 'gw.example',
      appInstalled: () => installed,
      configWritten: () => followUps.push('configWritten'),
      markReferralConfigured: async (t) => followUps.push(`referral:${t}`),
      refreshAccount: async () => followUps.push('refresh'),
    },
  });
  return { ...fake, choice };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  storage = installMemoryStorage();
  now = 1_000_000;
  token = 'token-1';
  installed = true;
  followUps.length = 0;
});
afterEach(() => removeMemoryStorage());

describe('configuration step', () => {
  it('writes the relay configuration for a new user without asking and stores the choice', async () => {
    const { choice, calls } = make();
    await choice.configure();
    expect(calls).toEqual([
      'is_real_codex_configured:false',
      'write_real_codex_config:token-1:gpt-6-luna:Oxtaven',
      'codex_account_status',
    ]);
    expect(storage.get('oxtaven_chatgpt_account_v1')).toBe('oxtaven');
    expect(followUps).toEqual(['configWritten', 'referral:token-1', 'refresh']);
    expect(choice.snapshot().question).toBeNull();
  });

  it('does nothing when configured, and never writes for a user who chose their own account', async () => {
    const { choice, calls, script } = make();
    script.configured = true;
    await choice.configure();
    expect(calls).toEqual(['is_real_codex_configured:false']);

    storage.set('oxtaven_chatgpt_account_v1', 'own');
    const own = make();
    await own.choice.configure();
    expect(own.calls).toEqual([]);
  });

  it('fails without a session, and with the native text when the check fails', async () => {
    token = null;
    await expect(make().choice.configure()).rejects.toThrow(NO_SESSION);
    token = 'token-1';
    const { choice, native } = make();
    native.isRealCodexConfigured = async () => Promise.reject('ChatGPT 配置检查不可用');
    await expect(choice.configure()).rejects.toBe('ChatGPT 配置检查不可用');
  });

  it('asks when Codex holds an own login; "继续使用该账号" switches to it without reopening', async () => {
    storage.set('oxtaven_chatgpt_account_v1', 'oxtaven');
    const { choice, calls, script } = make();
    script.status = { mode: 'none', ownLogin: true, ownAccountName: 'me@example.com' };
    const step = choice.configure();
    await flush();
    expect(choice.snapshot().question).toEqual({ kind: 'conflict', accountName: 'me@example.com' });
    choice.answerConflict('own');
    await step;
    expect(calls).toEqual(['is_real_codex_configured:false', 'codex_account_status', 'switch_codex_to_own_account']);
    expect(choice.choice()).toBe('own');
    expect(storage.get('oxtaven_chatgpt_account_v1')).toBe('own');
    expect(choice.snapshot().question).toBeNull();
  });

  it('"使用 Oxtaven 额度" writes the relay configuration; an unreadable status writes without asking', async () => {
    storage.set('oxtaven_chatgpt_account_v1', 'oxtaven');
    const { choice, calls, script } = make();
    script.status = OWN;
    const step = choice.configure();
    await flush();
    choice.answerConflict('oxtaven');
    await step;
    expect(calls.slice(2)).toEqual(['write_real_codex_config:token-1:gpt-6-luna:Oxtaven', 'codex_account_status']);

    const unreadable = make();
    unreadable.script.status = new Error('x');
    await unreadable.choice.configure();
    expect(unreadable.calls).toEqual([
      'is_real_codex_configured:false',
      'codex_account_status',
      'write_real_codex_config:token-1:gpt-6-luna:Oxtaven',
      'codex_account_status',
    ]);
  });
});

describe('locale relay', () => {
  it('switches on in order: agent, then sync, then the local records; the descriptor returns at once', async () => {
    storage.set('oxtaven_chatgpt_system_proxy', 'legacy');
    const { choice, calls } = make();
    expect(choice.relayDescriptor()).toEqual({ host: 'gw.example', port: 8443, secure: true });
    await flush();
    expect(calls).toEqual(['set_chatgpt_system_proxy_agent:gw.example:true', 'set_chatgpt_system_proxy:gw.example:true']);
    expect(storage.has('oxtaven_chatgpt_system_proxy')).toBe(false);
    expect(storage.get('oxtaven_chatgpt_system_proxy_host')).toBe('gw.example');
    expect(JSON.parse(storage.get('oxtaven_chatgpt_system_proxy_status_v1')!)).toMatchObject({ status: 'applied', wanted: true });
  });

  it('stops silently after a failed agent command and records nothing', async () => {
    const { choice, calls, script } = make();
    script.agentFails = true;
    await choice.switchRelayOn();
    expect(calls).toEqual(['set_chatgpt_system_proxy_agent:gw.example:true']);
    expect(storage.has('oxtaven_chatgpt_system_proxy_host')).toBe(false);
  });
});

describe('reachability and the offline question', () => {
  it('probes again at once after a failure, and answers from the cache for 30 seconds', async () => {
    const { choice, calls, script } = make();
    script.probes = ['fails', true];
    expect(await choice.reachable()).toBe(true);
    now += 29_999;
    expect(await choice.reachable()).toBe(true);
    expect(calls).toEqual(['probe_openai_config_direct', 'probe_openai_config_direct']);
    now += 1;
    script.probes = [false, false];
    expect(await choice.reachable()).toBe(false);
    expect(calls).toHaveLength(4);
  });

  it('asks on the own account when unreachable; "仍然打开" is remembered for the window', async () => {
    storage.set('oxtaven_chatgpt_account_v1', 'own');
    const { choice, calls, script } = make();
    script.probes = [false, false];
    const check = choice.offlineCheck();
    await flush();
    expect(choice.snapshot().question).toEqual({ kind: 'offline' });
    expect(accountView(choice.snapshot()).offline).toBe(true);
    choice.answerOffline('open');
    await check;
    now += 60_000;
    await choice.offlineCheck();
    expect(calls.filter((c) => c === 'probe_openai_config_direct')).toHaveLength(2);
    expect(choice.choice()).toBe('own');
  });

  it('"切换到 Oxtaven 额度并打开" applies the relay account without reopening', async () => {
    storage.set('oxtaven_chatgpt_account_v1', 'own');
    const { choice, calls, script } = make();
    script.probes = [false, false];
    const check = choice.offlineCheck();
    await flush();
    choice.answerOffline('switch');
    await check;
    expect(choice.choice()).toBe('oxtaven');
    expect(calls.some((c) => c.startsWith('open_codex_app'))).toBe(false);
    expect(calls).toContain('write_real_codex_config:token-1:gpt-6-luna:Oxtaven');
  });

  it('a dismissed offline notice stays hidden after later failing probes', async () => {
    storage.set('oxtaven_chatgpt_account_v1', 'own');
    const { choice, script } = make();
    script.probes = [false, false, false, false];
    await choice.reachable();
    choice.dismissOffline();
    now += 31_000;
    await choice.reachable();
    expect(accountView(choice.snapshot()).offline).toBe(false);
  });
});

describe('switching', () => {
  it('switches to the own account, reopens ChatGPT and probes beside it', async () => {
    const { choice, calls } = make();
    choice.switchTo('own');
    expect(accountView(choice.snapshot())).toMatchObject({ choice: 'own', switching: true });
    choice.switchTo('oxtaven'); // dropped while the first runs
    await vi.waitFor(() => expect(choice.snapshot().switchState).toEqual({ kind: 'idle' }));
    expect(calls).toContain('probe_openai_config_direct');
    expect(calls.filter((c) => !c.startsWith('probe') && !c.startsWith('set_chatgpt'))).toEqual([
      'switch_codex_to_own_account',
      'open_codex_app:gw.example:8443:true',
    ]);
    expect(storage.get('oxtaven_chatgpt_account_v1')).toBe('own');
  });

  it('puts the previous choice back when the switch fails', async () => {
    storage.set('oxtaven_chatgpt_account_v1', 'oxtaven');
    const { choice, script } = make();
    script.switchFails = '无法结束 ChatGPT，请重试';
    choice.switchTo('own');
    await vi.waitFor(() => expect(choice.snapshot().switchState.kind).toBe('failed'));
    expect(accountView(choice.snapshot())).toMatchObject({ choice: 'oxtaven', switchError: '无法结束 ChatGPT，请重试', switching: false });
    expect(storage.get('oxtaven_chatgpt_account_v1')).toBe('oxtaven');

    const silent = make();
    silent.script.switchFails = '';
    silent.choice.switchTo('own');
    await vi.waitFor(() => expect(accountView(silent.choice.snapshot()).switchError).toBe(SWITCH_FAILED));
  });

  it('keeps the new choice when only the reopen fails', async () => {
    const { choice, script } = make();
    script.opened = false;
    choice.switchTo('own');
    await vi.waitFor(() => expect(choice.snapshot().switchState.kind).toBe('failed'));
    expect(accountView(choice.snapshot())).toMatchObject({ choice: 'own', switchError: REOPEN_FAILED });
  });

  it('drops a switch failure once a question about another action is asked or the account changed', async () => {
    // The conflict question of an open, then its answer "继续使用该账号".
    storage.set('oxtaven_chatgpt_account_v1', 'oxtaven');
    const conflict = make();
    conflict.script.switchFails = '无法结束 ChatGPT，请重试';
    conflict.choice.switchTo('own');
    await vi.waitFor(() => expect(accountView(conflict.choice.snapshot()).switchError).toBe('无法结束 ChatGPT，请重试'));
    conflict.script.switchFails = null;
    conflict.script.status = { mode: 'none', ownLogin: true, ownAccountName: 'me@example.com' };
    const configured = conflict.choice.configure();
    await vi.waitFor(() => expect(conflict.choice.snapshot().question?.kind).toBe('conflict'));
    expect(accountView(conflict.choice.snapshot()).switchError).toBeNull();
    conflict.choice.answerConflict('own');
    await configured;
    expect(accountView(conflict.choice.snapshot())).toMatchObject({ choice: 'own', switchError: null });

    // A reopen that failed on the own account, then the relay account chosen by another way.
    storage.set('oxtaven_chatgpt_account_v1', 'oxtaven');
    const reopen = make();
    reopen.script.opened = false;
    reopen.choice.switchTo('own');
    await vi.waitFor(() => expect(accountView(reopen.choice.snapshot()).switchError).toBe(REOPEN_FAILED));
    await reopen.choice.manageOwn('signout');
    expect(accountView(reopen.choice.snapshot())).toMatchObject({ choice: 'oxtaven', switchError: null });
  });

  it('does not reopen an app that is not installed', async () => {
    installed = false;
    const { choice, calls } = make();
    choice.switchTo('own');
    await vi.waitFor(() => expect(choice.snapshot().switchState).toEqual({ kind: 'idle' }));
    expect(calls.some((c) => c.startsWith('open_codex_app'))).toBe(false);
  });
});

describe('own-login manager', () => {
  it('delete forgets the login, hides the own option while the relay is chosen, and restore brings it back', async () => {
    storage.set('oxtaven_chatgpt_account_v1', 'own');
    const { choice, calls } = make();
    await choice.manageOwn('delete');
    expect(calls).toEqual(['sign_out_own_chatgpt_account:true', 'write_real_codex_config:token-1:gpt-6-luna:Oxtaven', 'codex_account_status']);
    expect(storage.get('oxtaven_chatgpt_own_removed_v1')).toBe('1');
    const view = accountView(choice.snapshot());
    expect(view).toMatchObject({ choice: 'oxtaven', ownRemoved: true, ownLogin: false });

    await choice.manageOwn('restore');
    expect(storage.has('oxtaven_chatgpt_own_removed_v1')).toBe(false);
    expect(accountView(choice.snapshot()).ownRemoved).toBe(false);
  });

  it('a removed login reappears when Codex reports an own login again', async () => {
    storage.set('oxtaven_chatgpt_own_removed_v1', '1');
    const { choice, script } = make();
    expect(accountView(choice.snapshot()).ownRemoved).toBe(true);
    script.status = OWN;
    await choice.readStatus();
    expect(accountView(choice.snapshot()).ownRemoved).toBe(false);
  });

  it('sign-out on the relay account keeps the choice; sign-in opens ChatGPT on the own account', async () => {
    const { choice, calls } = make();
    await choice.manageOwn('signout');
    expect(calls).toEqual(['sign_out_own_chatgpt_account:false']);
    await choice.manageOwn('signin');
    expect(calls.slice(1).filter((c) => !c.startsWith('set_chatgpt'))).toEqual(['switch_codex_to_own_account', 'open_codex_app:gw.example:8443:true']);
    expect(choice.choice()).toBe('own');
  });
});
