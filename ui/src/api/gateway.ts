// The account gateway's base URL: HTTPS on the gateway host, path /v1. The host is a build setting
// shared with the native side (its default gateway base URL and the page's security policy).

declare const __OXTAVEN_GATEWAY_HOST__: string;
declare const __OXTAVEN_TEST_HOOKS__: boolean;

export const GATEWAY_BASE_URL = `https://${__OXTAVEN_GATEWAY_HOST__}/v1`;

/**
 * The base URL the page uses. Builds with test seams let a test page point it at a fake gateway;
 * a release build compiles the seam away.
 */
export function gatewayBaseUrl(): string {
  if (__OXTAVEN_TEST_HOOKS__) {
    const override = (globalThis as { __OXTAVEN_TEST_GATEWAY_BASE_URL__?: unknown }).__OXTAVEN_TEST_GATEWAY_BASE_URL__;
    if (typeof override === 'string' && override) return override;
  }
  return GATEWAY_BASE_URL;
}

/** The host of a base URL, or of the page's gateway when none is given. */
export function gatewayHost(baseUrl: string = gatewayBaseUrl()): string {
  try {
    return new URL(baseUrl.trim()).hostname;
  } catch {
    return __OXTAVEN_GATEWAY_HOST__;
  }
}

/** The API root: trimmed, every trailing "/" removed, then one trailing "/v1". */
export function apiRoot(baseUrl: string): string {
  const trimmed = baseUrl.trim().replace(/\/+$/, '');
  return trimmed.endsWith('/v1') ? trimmed.slice(0, -3) : trimmed;
}
