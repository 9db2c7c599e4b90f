import {
  errorText,
  readChatgptAccountChoice,
  readChatgptOwnRemoved,
  writeChatgptAccountChoice,
  writeChatgptOwnRemoved,
  type ChatgptAccountChoice,
  type CodexAccountStatus,
  type LocaleRelay,
  type RealCodexConfigInput,
} from '../../native';
import type { OwnLoginAction } from '../../shared/chatGptAccount';
import type { AccountChoiceNative } from './native';
import { relayDescriptorFor, switchRelayOn } from './relay';
import type { AccountChoiceState, PendingQuestion } from './view';

export const NO_SESSION = '请先登录 Oxtaven';
export const SWITCH_FAILED = '切换失败，原设置已保留，请稍后重试';
export const REOPEN_FAILED = '账号已切换，但 ChatGPT 未能打开，请点击「打开 ChatGPT」重试';
export const RELAY_MODEL = 'gpt-6-luna';
export const RELAY_PROVIDER = 'Oxtaven';
/** A direct probe's answer is trusted this long. */
export const REACHABILITY_FRESH_MS = 30_000;

export type ConflictAnswer = ChatgptAccountChoice;
export type OfflineAnswer = 'switch' | 'open';
export type { OwnLoginAction };

export interface AccountChoiceContext {
  /** The signed-in device token, or null. */
  deviceToken(): string | null;
  gatewayBaseUrl(): string;
  gatewayHost(): string;
  /** Whether the installation record says the app is installed (a reopen needs it). */
  appInstalled(): boolean;
  /** A relay configuration was written: the lifecycle clears its configuration error. */
  configWritten(): void;
  /** The gateway follow-ups of a written configuration; their outcomes are ignored. */
  markReferralConfigured(token: string): Promise<unknown>;
  refreshAccount(): Promise<unknown>;
}

export interface AccountChoiceOptions {
  native: AccountChoiceNative;
  context: AccountChoiceContext;
  now?: () => number;
}

/**
 * The Codex account choice as the application root holds it: which account Codex signs in with,
 * the configuration step every install and open runs, switching with rollback, the own-login
 * manager, the reachability cache and the two questions it may ask the user.
 */
export class AccountChoice {
  private state: AccountChoiceState;
  private readonly listeners = new Set<() => void>();
  private readonly native: AccountChoiceNative;
  private readonly context: AccountChoiceContext;
  private readonly now: () => number;
  private switchRunning = false;
  private openAnyway = false;
  private probe: { at: number; value: boolean } | null = null;
  private answer: ((value: string) => void) | null = null;
  private questions: Promise<unknown> = Promise.resolve();

  constructor({ native, context, now = Date.now }: AccountChoiceOptions) {
    this.native = native;
    this.context = context;
    this.now = now;
    this.state = {
      choice: readChatgptAccountChoice() ?? 'oxtaven',
      status: null,
      ownRemovedFlag: readChatgptOwnRemoved(),
      switchState: { kind: 'idle' },
      reachable: null,
      offlineDismissed: false,
      question: null,
    };
  }

  snapshot = (): AccountChoiceState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  choice(): ChatgptAccountChoice {
    return this.state.choice;
  }

  private set(patch: Partial<AccountChoiceState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((l) => l());
  }

  private storeChoice(choice: ChatgptAccountChoice): void {
    writeChatgptAccountChoice(choice);
    // A switch's failure describes the account it left in place; once another is in use, it is old.
    this.set(choice === this.state.choice ? { choice } : { choice, ...this.withoutSwitchFailure() });
  }

  /** The switch state without a failure: a failure belongs to its switch, not to what comes after. */
  private withoutSwitchFailure(): Pick<AccountChoiceState, 'switchState'> {
    return { switchState: this.state.switchState.kind === 'failed' ? { kind: 'idle' } : this.state.switchState };
  }

  private relayInput(token: string, allowRealWrite: boolean): RealCodexConfigInput {
    return {
      gateway_base_url: this.context.gatewayBaseUrl(),
      model: RELAY_MODEL,
      provider: RELAY_PROVIDER,
      device_token: token,
      allow_real_write: allowRealWrite,
    };
  }

  private token(): string {
    const token = this.context.deviceToken();
    if (!token) throw new Error(NO_SESSION);
    return token;
  }

  /** Reads the Codex account status and keeps it; a failure keeps the last one and gives null. */
  async readStatus(): Promise<CodexAccountStatus | null> {
    try {
      const status = await this.native.codexAccountStatus();
      this.set({ status });
      return status;
    } catch {
      return null;
    }
  }

  /** Writes the relay configuration; `awaitFollowUps` waits for the gateway follow-ups too. */
  private async writeRelay(token: string, awaitFollowUps: boolean): Promise<void> {
    const input = this.relayInput(token, true);
    await this.native.writeConfig({
      gatewayBaseUrl: input.gateway_base_url,
      model: input.model,
      provider: input.provider,
      deviceToken: input.device_token,
      allowRealWrite: true,
    });
    this.context.configWritten();
    const followUps = Promise.all([
      this.context.markReferralConfigured(token).catch(() => undefined),
      this.context.refreshAccount().catch(() => undefined),
    ]);
    if (awaitFollowUps) await followUps;
  }

  /** Switches the locale relay on without waiting and returns the descriptor `open_codex_app` takes. */
  relayDescriptor(): LocaleRelay {
    const relay = relayDescriptorFor(this.context.gatewayHost());
    void switchRelayOn(this.native, relay.host);
    return relay;
  }

  /** Switches the locale relay on and waits for it (a session began or its token changed). */
  switchRelayOn(): Promise<void> {
    return switchRelayOn(this.native, this.context.gatewayHost());
  }

  /** Shows `question` and waits for its answer; a second question waits for the first to be answered. */
  private ask(question: PendingQuestion): Promise<string> {
    const asked = this.questions.then(
      () =>
        new Promise<string>((resolve) => {
          this.answer = (value) => {
            this.answer = null;
            this.set({ question: null });
            resolve(value);
          };
          // A question belongs to another action (an open, an install), so no earlier switch's
          // failure stays beside it.
          this.set({ question, ...this.withoutSwitchFailure() });
        }),
    );
    this.questions = asked;
    return asked;
  }

  answerConflict(answer: ConflictAnswer): void {
    if (this.state.question?.kind === 'conflict') this.answer?.(answer);
  }

  answerOffline(answer: OfflineAnswer): void {
    if (this.state.question?.kind === 'offline') this.answer?.(answer);
  }

  /**
   * Makes sure Codex is configured for the current choice. A first configuration is written
   * without asking; later, an own ChatGPT login found in Codex asks the user first.
   */
  async configure(): Promise<void> {
    const token = this.token();
    if (this.state.choice === 'own') return;
    if ((await this.native.isRealCodexConfigured(this.relayInput(token, false))) === true) return;
    if (readChatgptAccountChoice() === null) {
      await this.writeRelay(token, true);
      this.storeChoice('oxtaven');
      await this.readStatus();
      return;
    }
    const status = await this.readStatus();
    if (status && status.mode !== 'oxtaven' && status.ownLogin) {
      const answer = await this.ask({ kind: 'conflict', accountName: status.ownAccountName || null });
      if (answer === 'own') {
        await this.apply('own', false);
        return;
      }
    }
    await this.writeRelay(token, true);
    await this.readStatus();
  }

  /** Whether OpenAI's configuration host answers without the relay; cached for 30 seconds. */
  async reachable(): Promise<boolean> {
    if (this.probe && this.now() - this.probe.at < REACHABILITY_FRESH_MS) return this.probe.value;
    const once = () => this.native.probeDirect().then((v) => v === true, () => false);
    const value = (await once()) || (await once());
    this.probe = { at: this.now(), value };
    this.set({ reachable: value });
    return value;
  }

  /** Before opening on the user's own account: asks what to do when OpenAI cannot be reached. */
  async offlineCheck(): Promise<void> {
    if (this.state.choice !== 'own' || this.openAnyway) return;
    if (await this.reachable()) return;
    const answer = await this.ask({ kind: 'offline' });
    if (answer === 'switch') await this.apply('oxtaven', false);
    else this.openAnyway = true;
  }

  /** Applies a choice; with `reopen`, ChatGPT is opened again. False when the reopen failed. */
  private async apply(choice: ChatgptAccountChoice, reopen: boolean): Promise<boolean> {
    if (choice === 'own') {
      const status = await this.native.switchToOwn();
      this.set({ status });
    } else {
      await this.writeRelay(this.token(), false);
      void this.readStatus();
    }
    this.storeChoice(choice);
    if (reopen && this.context.appInstalled()) {
      let opened = false;
      try {
        opened = (await this.native.openCodexApp(this.relayDescriptor()))?.opened === true;
      } catch {
        opened = false;
      }
      if (!opened) {
        this.set({ switchState: { kind: 'failed', message: REOPEN_FAILED } });
        return false;
      }
    }
    return true;
  }

  /** Starts a switch and returns at once; the root's `switching` tells the lists when it ends. */
  switchTo(choice: ChatgptAccountChoice): void {
    if (this.switchRunning || choice === this.state.choice) return;
    this.switchRunning = true;
    const previous = this.state.choice;
    this.set({ switchState: { kind: 'switching' }, choice });
    if (choice === 'own') void this.reachable();
    this.apply(choice, true)
      .then(
        (ok) => {
          if (ok) this.set({ switchState: { kind: 'idle' } });
        },
        (reason: unknown) => {
          this.storeChoice(previous);
          this.set({ switchState: { kind: 'failed', message: errorText(reason) || SWITCH_FAILED } });
        },
      )
      .finally(() => {
        this.switchRunning = false;
      });
  }

  /** The own-login manager's actions; rejects with the failure of the step that failed. */
  async manageOwn(action: OwnLoginAction): Promise<void> {
    this.set(this.withoutSwitchFailure());
    switch (action) {
      case 'restore':
        writeChatgptOwnRemoved(false);
        this.set({ ownRemovedFlag: false });
        return;
      case 'signin':
        await this.apply('own', true);
        return;
      case 'signout':
      case 'delete': {
        const status = await this.native.signOutOwn(action === 'delete');
        this.set({ status });
        if (action === 'delete') {
          writeChatgptOwnRemoved(true);
          this.set({ ownRemovedFlag: true });
        }
        if (this.state.choice === 'own') await this.apply('oxtaven', false);
      }
    }
  }

  dismissOffline(): void {
    this.set({ offlineDismissed: true });
  }
}
