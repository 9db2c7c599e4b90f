// The fake gateway's accounts, devices, codes, orders and support requests, with wire-shaped
// (snake_case) records as the real gateway sends them.
import { randomBytes, randomInt } from 'node:crypto';
import { DEFAULT_BILLING, type BillingSettings } from './orders';

export interface User {
  id: string;
  email: string;
  password: string;
  usage: Record<string, unknown>;
  grants: Record<string, unknown>[];
  referral: Record<string, unknown>;
  /** The usage history the state answer carries as `quota`. */
  quota: Record<string, unknown>;
}

export interface Order extends Record<string, unknown> {
  id: string;
  user_id: string;
}

export interface SupportRequestRecord extends Record<string, unknown> {
  id: string;
  user_id: string;
  messages: Record<string, unknown>[];
}

export const DEFAULT_USAGE = {
  today_tokens: 0,
  month_tokens: 0,
  monthly_free_calls: 100,
  monthly_used_calls: 0,
  monthly_remaining_calls: 100,
  referral_bonus_calls: 0,
  purchased_credit_calls: 0,
  monthly_total_available_calls: 100,
  billable_calls: 0,
  estimated_overage_cents: 0,
  overage_price_cents_per_call: 0,
  overage_enabled: false,
  remaining_quota_percent: 100,
  last_error: null,
};

const creditPackage = (id: string, price: number, calls: number, days: number) => ({
  id,
  kind: 'credit_package',
  name: `${calls} 次额度包`,
  price_cents: price,
  call_credits: calls,
  valid_days: days,
  manual_wechat_qr_url: `/payments/wechat-qr-${id.replaceAll('_', '-')}.jpg`,
});

const meteredPackage = (id: string, price: number, calls: number) => ({
  id,
  kind: 'metered',
  name: `按次补充 ${calls} 次`,
  price_cents: price,
  call_credits: calls,
  valid_days: 365,
  manual_wechat_qr_url: '',
});

/** The packages the gateway sells, in its order: three credit packages and two metered ones. */
export const DEFAULT_PACKAGES = [
  creditPackage('starter_1000', 990, 1_000, 30),
  creditPackage('standard_3000', 1_990, 3_000, 90),
  creditPackage('pro_10000', 4_990, 10_000, 90),
  meteredPackage('metered_100', 290, 100),
  meteredPackage('metered_500', 1_290, 500),
];

export class GatewayState {
  users = new Map<string, User>();
  /** device token → user id */
  devices = new Map<string, string>();
  registrationCodes = new Map<string, string>();
  resetCodes = new Map<string, string>();
  orders = new Map<string, Order>();
  supportRequests = new Map<string, SupportRequestRecord>();
  packages: Record<string, unknown>[] = structuredClone(DEFAULT_PACKAGES);
  billing: BillingSettings = structuredClone(DEFAULT_BILLING);
  codeLifetimeSeconds = 300;
  private serial = 0;

  nextId(prefix: string): string {
    this.serial += 1;
    return `${prefix}_${this.serial}`;
  }

  /** Adds an account directly, as if it had registered earlier. */
  addUser(email: string, password: string): User {
    const key = email.trim().toLowerCase();
    const user: User = {
      id: this.nextId('user'),
      email: email.trim(),
      password,
      usage: { ...DEFAULT_USAGE },
      grants: [],
      quota: { week_used_calls: 0, week_daily_calls: [0, 0, 0, 0, 0, 0, 0] },
      referral: { referral_code: `GPT${this.serial}`, referral_link: `https://example.invalid/r/${this.serial}`, invited_count: 0, earned_bonus_calls: 0 },
    };
    this.users.set(key, user);
    return user;
  }

  findUser(email: unknown): User | undefined {
    return typeof email === 'string' ? this.users.get(email.trim().toLowerCase()) : undefined;
  }

  issueCode(kind: 'registration' | 'reset', email: string): string {
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    (kind === 'registration' ? this.registrationCodes : this.resetCodes).set(email.trim().toLowerCase(), code);
    return code;
  }

  /** Takes a code once: a wrong or used code fails. */
  takeCode(kind: 'registration' | 'reset', email: unknown, code: unknown): boolean {
    const codes = kind === 'registration' ? this.registrationCodes : this.resetCodes;
    const key = typeof email === 'string' ? email.trim().toLowerCase() : '';
    if (!codes.has(key) || codes.get(key) !== code) return false;
    codes.delete(key);
    return true;
  }

  newDevice(user: User): { user_id: string; device_id: string; device_token: string } {
    const token = `oxt_${randomBytes(18).toString('hex')}`;
    this.devices.set(token, user.id);
    return { user_id: user.id, device_id: this.nextId('device'), device_token: token };
  }

  userByToken(authorization: string | undefined): User | undefined {
    const token = authorization?.startsWith('Bearer ') ? authorization.slice(7) : undefined;
    const id = token ? this.devices.get(token) : undefined;
    return id ? [...this.users.values()].find((u) => u.id === id) : undefined;
  }

  accountState(user: User): Record<string, unknown> {
    // The share left follows the remaining and total calls, however a test has set them.
    const remaining = Number(user.usage.monthly_remaining_calls) || 0;
    const total = Number(user.usage.monthly_total_available_calls) || 0;
    const percent = total > 0 ? Math.max(0, Math.min(100, Math.round((remaining / total) * 100))) : user.usage.remaining_quota_percent;
    return {
      account_email: user.email,
      usage: { ...user.usage, remaining_quota_percent: percent },
      quota: user.quota,
      credits: { data: user.grants },
      referral: user.referral,
    };
  }
}
