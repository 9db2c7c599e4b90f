// The shell's script bridge as the browser tests see it: a page-side object with the injected
// bridge's shape whose calls land here, in the test process, so the scripted answers and the
// keychain survive reloads of the page.
import type { BrowserContext, Page } from 'playwright-core';

/** The shell's window theme call, logged among the commands under this name. */
export const SET_THEME = 'shell:setTheme';

/** The calls the appearance code makes on its own at page start and on every change. */
export const APPEARANCE_CALLS = new Set(['window_glass_capabilities', 'set_native_glass_clarity', 'set_native_sidebar_visible', SET_THEME]);

export type CommandAnswer = (args: Record<string, unknown>) => unknown;

/** Thrown by a scripted answer to make the command fail with `text`. */
export class CommandFailure {
  constructor(readonly text: string) {}
}

type Reply = { ok: true; value: unknown } | { ok: false; error: string };

export const INSTALLED_APP = {
  installed: true,
  readyForOxtaven: true,
  downloadRequired: false,
  currentVersion: '26.1.0',
  currentBuild: 2601,
  installPath: '/Applications/ChatGPT.app',
  localizationStatus: 'ready',
  localizationReason: '',
};

const normalise = (identifier: unknown) => String(identifier ?? '').trim().toLowerCase();

/** The update check's answer for INSTALLED_APP with nothing newer on the mirror. */
export const NO_UPDATE = {
  installed: true,
  updateAvailable: false,
  currentVersion: '26.1.0',
  currentBuild: 2601,
  latestVersion: '26.1.0',
  latestBuild: 2601,
  downloadSize: null,
  installPath: '/Applications/ChatGPT.app',
};

export const RELAY_ACCOUNT = { mode: 'oxtaven', ownLogin: false, ownAccountName: null };

export class MockBridge {
  /** The keychain items of the session store and the saved logins. */
  rememberedSession: unknown = null;
  savedLogins = new Map<string, string>();
  deviceId = '8f7d6c5b-4a39-4281-9e0f-1a2b3c4d5e6f';
  calls: { name: string; args: Record<string, unknown> }[] = [];
  /** What `window_glass_capabilities` answers. */
  glass = { nativeWindow: true, nativeSidebar: false };
  /** The shell's own calls ("updater.check", "updater.downloadAndInstall", "process.restart"), apart from the commands. */
  shellCalls: { name: string; args: Record<string, unknown> }[] = [];
  /** Whether Codex holds the relay configuration (write_real_codex_config sets it). */
  codexConfigured = false;
  private scripted = new Map<string, CommandAnswer>();
  private shellScripted = new Map<string, CommandAnswer>();
  private readonly shellDefaults: Record<string, CommandAnswer> = {
    'updater.check': () => null,
    'process.restart': () => null,
  };

  private readonly defaults: Record<string, CommandAnswer> = {
    detect_codex_installation: () => INSTALLED_APP,
    stable_device_id: () => this.deviceId,
    save_saved_login: ({ identifier, password }) => void this.savedLogins.set(normalise(identifier), String(password)),
    load_saved_login_password: ({ identifier }) => this.savedLogins.get(normalise(identifier)),
    delete_saved_login: ({ identifier }) => void this.savedLogins.delete(normalise(identifier)),
    load_persisted_session: () => this.rememberedSession,
    save_persisted_session: ({ stored }) => void (this.rememberedSession = stored),
    clear_persisted_session: () => void (this.rememberedSession = null),
    weixin_connect_logout_stop: () => null,
    set_native_sidebar_visible: () => null,
    window_glass_capabilities: () => this.glass,
    set_native_glass_clarity: () => null,
    [SET_THEME]: () => null,
    check_codex_update: () => NO_UPDATE,
    codex_account_status: () => RELAY_ACCOUNT,
    is_real_codex_configured: () => this.codexConfigured,
    write_real_codex_config: () => {
      this.codexConfigured = true;
      return { configPath: '/home/u/.codex/config.toml', authPath: '/home/u/.codex/auth.json', backups: [] };
    },
    set_chatgpt_system_proxy_agent: () => null,
    set_chatgpt_system_proxy: () => 'applied',
    probe_openai_config_direct: () => true,
    open_codex_app: () => ({ opened: true, localizationReady: true }),
    install_codex_app: () => ({ installed: true, alreadyInstalled: false, appPath: '/Applications/ChatGPT.app', message: '' }),
    weixin_connect_runtime_status: () => ({ ready: true, reason: 'ready', message: '', cliStatus: 'ok', cliVersion: '1.0.0' }),
  };

  /** Answers `name` with `answer` from now on (throw a CommandFailure to fail). */
  answer(name: string, answer: CommandAnswer): void {
    this.scripted.set(name, answer);
  }

  fail(name: string, text: string): void {
    this.answer(name, () => {
      throw new CommandFailure(text);
    });
  }

  /**
   * Holds every later call of `name` until the returned release is called; then each answers as
   * `answer` says (or as before).
   */
  hold(name: string, answer?: CommandAnswer): () => void {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    const then = answer ?? this.scripted.get(name) ?? this.defaults[name];
    this.answer(name, async (args) => {
      await released;
      return then(args);
    });
    return release;
  }

  /** The arguments of the last call of `name`. */
  lastArgs(name: string): Record<string, unknown> | undefined {
    return this.calls.filter((c) => c.name === name).at(-1)?.args;
  }

  /** The names of the commands called so far, in order. */
  names(): string[] {
    return this.calls.map((c) => c.name);
  }

  invoke(name: string, args: Record<string, unknown>): Promise<Reply> {
    this.calls.push({ name, args });
    return MockBridge.answerWith(this.scripted.get(name) ?? this.defaults[name], name, args);
  }

  private static async answerWith(answer: CommandAnswer | undefined, name: string, args: Record<string, unknown>): Promise<Reply> {
    if (!answer) return { ok: false, error: `mock bridge: no answer for ${name}` };
    try {
      return { ok: true, value: (await answer(args)) ?? null };
    } catch (failure) {
      return { ok: false, error: failure instanceof CommandFailure ? failure.text : String(failure) };
    }
  }

  /** Answers the shell call `name` with `answer` from now on (throw a CommandFailure to fail). */
  answerShell(name: string, answer: CommandAnswer): void {
    this.shellScripted.set(name, answer);
  }

  shell(name: string, args: Record<string, unknown>): Promise<Reply> {
    this.shellCalls.push({ name, args });
    return MockBridge.answerWith(this.shellScripted.get(name) ?? this.shellDefaults[name], name, args);
  }

  /** Puts the bridge into every page of `context`, and the fake gateway's address with it. */
  async attach(context: BrowserContext, gatewayBaseUrl: string): Promise<void> {
    await context.exposeBinding('__oxtavenMockInvoke', (_source, name: string, args: Record<string, unknown>) =>
      this.invoke(name, args),
    );
    await context.exposeBinding('__oxtavenMockShell', (_source, name: string, args: Record<string, unknown>) =>
      this.shell(name, args),
    );
    await context.addInitScript(pageScript, { gatewayBaseUrl, native: true });
  }

  /** Emits a native event to the page's listeners. */
  static emit(page: Page, event: string, payload: unknown): Promise<void> {
    return page.evaluate(([e, p]) => (window as unknown as { __OXTAVEN_BRIDGE__: { __emit(e: string, p: unknown): void } }).__OXTAVEN_BRIDGE__.__emit(e, p), [event, payload] as const);
  }
}

/** Only the fake gateway's address, for a page that runs outside the window. */
export async function attachGatewayOnly(context: BrowserContext, gatewayBaseUrl: string): Promise<void> {
  await context.addInitScript(pageScript, { gatewayBaseUrl, native: false });
}

// Runs in the page before its own scripts.
function pageScript({ gatewayBaseUrl, native }: { gatewayBaseUrl: string; native: boolean }) {
  const w = window as unknown as Record<string, unknown>;
  w.__OXTAVEN_TEST_GATEWAY_BASE_URL__ = gatewayBaseUrl;
  if (!native) return;
  type Reply = { ok: boolean; value?: unknown; error?: string };
  const remote = w.__oxtavenMockInvoke as (name: string, args: unknown) => Promise<Reply>;
  const call = (name: string, args?: unknown) =>
    remote(name, args ?? {}).then((r) => (r.ok ? r.value : Promise.reject(r.error)));
  const remoteShell = w.__oxtavenMockShell as (name: string, args: unknown) => Promise<Reply>;
  const shell = (name: string, args?: unknown) =>
    remoteShell(name, args ?? {}).then((r) => (r.ok ? r.value : Promise.reject(r.error)));
  const listeners = new Map<number, { event: string; handler: (e: unknown) => void }>();
  let nextId = 0;
  const bridge = {
    invoke: (name: string, args?: unknown) => call(name, args),
    listen: async (event: string, handler: (e: unknown) => void) => {
      const id = ++nextId;
      listeners.set(id, { event, handler });
      return () => void listeners.delete(id);
    },
    version: async () => '0.1.24',
    exit: async () => undefined,
    restart: () => shell('process.restart'),
    setTheme: (theme: unknown) => call('shell:setTheme', { theme }),
    startDragging: async () => undefined,
    setDragRegions: async () => undefined,
    // As the shell's: download events arrive on "updater://download/<rid>", heard from before the call.
    updater: {
      check: (timeoutMs?: number) => shell('updater.check', { timeout: timeoutMs ?? null }),
      downloadAndInstall: async (rid: number, onEvent: (e: unknown) => void) => {
        const unlisten = await bridge.listen(`updater://download/${rid}`, (e) => onEvent((e as { payload: unknown }).payload));
        try {
          return await shell('updater.downloadAndInstall', { rid });
        } finally {
          unlisten();
        }
      },
    },
  };
  Object.defineProperty(bridge, '__emit', {
    value: (event: string, payload: unknown) =>
      listeners.forEach((l, id) => {
        if (l.event === event) l.handler({ event, id, payload });
      }),
  });
  w.__OXTAVEN_BRIDGE__ = bridge;
  w.__OXTAVEN_NATIVE__ = true;
}
