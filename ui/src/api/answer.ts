import { LlmApiError } from './errors';
import { asObject } from './wire';

/** No gateway answer the interface reads comes near this; a larger body is refused unread. */
export const ANSWER_BYTE_LIMIT = 8 * 1024 * 1024;

export class AnswerTooLargeError extends Error {
  constructor() {
    super('网关应答过大');
    this.name = 'AnswerTooLargeError';
  }
}

/** The body as text, refusing one larger than `limit` bytes without buffering the rest. */
export async function readBodyText(response: Response, limit = ANSWER_BYTE_LIMIT): Promise<string> {
  const declared = Number(response.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > limit) {
    await response.body?.cancel().catch(() => undefined);
    throw new AnswerTooLargeError();
  }
  if (!response.body) return '';
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > limit) {
      await reader.cancel().catch(() => undefined);
      throw new AnswerTooLargeError();
    }
    text += decoder.decode(value, { stream: true });
  }
  return text + decoder.decode();
}

/** The parsed body: anything that is not a JSON object reads as an empty object. */
export async function readJsonBody(response: Response): Promise<Record<string, unknown>> {
  const text = await readBodyText(response);
  try {
    return asObject(JSON.parse(text));
  } catch {
    return {};
  }
}

/** Reads an answer: the body of a 2xx answer, else an LlmApiError with the gateway's message. */
export async function readAnswer(response: Response): Promise<Record<string, unknown>> {
  const body = await readJsonBody(response);
  if (response.status < 200 || response.status > 299) {
    const message = asObject(body.error).message;
    throw new LlmApiError(
      typeof message === 'string' && message ? message : `LLM API request failed (${response.status})`,
      response.status,
    );
  }
  return body;
}
