/** A failed gateway answer: the gateway's own message when it sent one, and the HTTP status. */
export class LlmApiError extends Error {
  readonly status: number;

  constructor(message: string, status: number) {
    super(message);
    this.name = 'LlmApiError';
    this.status = status;
  }
}

/** The gateway refused the device token. */
export const isAuthFailure = (error: unknown): boolean =>
  error instanceof LlmApiError && (error.status === 401 || error.status === 403);

const NETWORK_FAILURE =
  /failed to fetch|fetch failed|load failed|networkerror|network request failed|network error|failed to execute ["']fetch["']/i;

function messageOf(error: unknown): string | undefined {
  if (typeof error !== 'object' || error === null) return undefined;
  const message = (error as { message?: unknown }).message;
  return typeof message === 'string' ? message : undefined;
}

function nameOf(error: unknown): string | undefined {
  if (typeof error !== 'object' || error === null) return undefined;
  const name = (error as { name?: unknown }).name;
  return typeof name === 'string' ? name : undefined;
}

/** The text shown for a failed call, given the action that failed (such as "登录失败"). */
export function networkErrorText(error: unknown, action: string): string {
  const message = messageOf(error);
  if (message !== undefined && NETWORK_FAILURE.test(message)) return `${action}，无法连接服务器，请检查网络后重试`;
  const name = nameOf(error);
  if (name === 'AbortError' || name === 'TimeoutError') return `${action}，请求超时，请稍后重试`;
  return message || action;
}
