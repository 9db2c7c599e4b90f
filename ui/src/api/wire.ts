// Helpers for reading the gateway's snake_case answers. Values are copied unchanged unless a
// conversion is named; a missing field stays missing.

export type Wire = Record<string, unknown>;

export const asObject = (value: unknown): Wire =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Wire) : {};

/** Copies each present wire field to its camelCase name. */
export function copy<T>(source: Wire, fields: ReadonlyArray<readonly [keyof T & string, string]>): Partial<T> {
  const out: Record<string, unknown> = {};
  for (const [field, wire] of fields) if (source[wire] !== undefined) out[field] = source[wire];
  return out as Partial<T>;
}

export class GatewayAnswerError extends Error {
  constructor(what: string) {
    super(`网关应答缺少 ${what}`);
    this.name = 'GatewayAnswerError';
  }
}

export function requiredObject(source: Wire, key: string): Wire {
  const value = source[key];
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new GatewayAnswerError(key);
  return value as Wire;
}

export function requiredList(source: Wire, key: string, what = key): unknown[] {
  const value = source[key];
  if (!Array.isArray(value)) throw new GatewayAnswerError(what);
  return value;
}
