// What the purchase and orders pages show of a credit package and of the package behind an order.
// Both pages go through `orderPackage`, so an order lacking package data reads the same in every
// view: the package when it is listed, else the order's own credits and amount, else one fallback.
import type { BillingPackage, PaymentOrder } from '../api';
import { formatCount } from './format';

const FIXED_NAMES = new Map<unknown, string>([
  ['starter_1000', '轻量包'],
  ['standard_3000', '标准包'],
  ['pro_10000', '畅聊包'],
]);

/** A wire value as text ('' for anything else). */
export const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A wire value as a finite number, or undefined. */
export function numberOf(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

/** The package's kind, with the gateway's default. */
export const packageKind = (pkg: BillingPackage): string => textOf(pkg.kind) || 'credit_package';

/** The name shown for a package: fixed names for three credit packages, else the server's name. */
export function packageDisplayName(pkg: BillingPackage): string {
  const name = textOf(pkg.name);
  if (packageKind(pkg) !== 'credit_package') return name;
  return FIXED_NAMES.get(pkg.id) ?? name;
}

export type PackageTone = 'violet' | 'accent' | 'teal';

/** The tone of a package's icon tile, by the calls it grants. */
export function packageTone(callCredits: unknown): PackageTone {
  const calls = numberOf(callCredits) ?? 0;
  if (calls >= 10_000) return 'violet';
  if (calls >= 3_000) return 'accent';
  return 'teal';
}

export const findPackage = (packages: readonly BillingPackage[], id: unknown): BillingPackage | undefined =>
  typeof id === 'string' && id !== '' ? packages.find((p) => p.id === id) : undefined;

/** The one fallback for an order whose package is unlisted and whose own figures are missing. */
export const FALLBACK_PACKAGE = { id: 'standard_3000', name: '标准包', calls: 3_000, priceCents: 1_990, validDays: 90 } as const;

/** The package facts a view shows for a package and/or an order. */
export interface PackageFacts {
  /** The package id when a package is known, else the order's package id ('' without either). */
  id: string;
  name: string;
  calls: number;
  priceCents: number;
  validDays: number;
}

/**
 * The facts of `pkg`, or, without one, of `order`: its credits and amount first, then the fallback.
 * The name of an unlisted package is its calls followed by " 次额度".
 */
export function orderPackage(pkg: BillingPackage | undefined, order?: PaymentOrder | null): PackageFacts {
  const orderCalls = numberOf(order?.credits);
  const orderAmount = numberOf(order?.amountCents);
  if (pkg) {
    const calls = numberOf(pkg.callCredits) ?? orderCalls ?? FALLBACK_PACKAGE.calls;
    return {
      id: textOf(pkg.id),
      name: packageDisplayName(pkg) || `${formatCount(calls)} 次额度`,
      calls,
      priceCents: numberOf(pkg.priceCents) ?? orderAmount ?? FALLBACK_PACKAGE.priceCents,
      validDays: numberOf(pkg.validDays) ?? FALLBACK_PACKAGE.validDays,
    };
  }
  return {
    id: textOf(order?.packageId),
    name: orderCalls !== undefined ? `${formatCount(orderCalls)} 次额度` : FALLBACK_PACKAGE.name,
    calls: orderCalls ?? FALLBACK_PACKAGE.calls,
    priceCents: orderAmount ?? FALLBACK_PACKAGE.priceCents,
    validDays: FALLBACK_PACKAGE.validDays,
  };
}
