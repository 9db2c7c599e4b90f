import { describe, expect, it } from 'vitest';
import { createApiClient, type FetchFn } from './client';
import { createEventLineReader } from './eventStream';

/** A body whose chunks are pushed by the test; `end()` closes it. */
function pushedBody() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const encoder = new TextEncoder();
  return {
    body,
    push: (text: string | Uint8Array) => controller.enqueue(typeof text === 'string' ? encoder.encode(text) : text),
    end: () => controller.close(),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('event lines', () => {
  it.each([
    { chunks: ['event: ready\n'], calls: [1] },
    { chunks: ['event: re', 'ady\n'], calls: [0, 1] },
    { chunks: ['event: state.changed\r\ndata: {}\n\nevent: ready\n'], calls: [2] },
    { chunks: [': ping\nevent: other\ndata: event: ready\n'], calls: [0] },
    { chunks: ['event: ready', '\r', '\n'], calls: [0, 0, 1] },
    { chunks: ['event: state.changed' + 'x'.repeat(100_000), 'y'.repeat(100_000), '\n'], calls: [0, 0, 1] },
  ])('$chunks.length chunk(s) call the callback $calls times', ({ chunks, calls }) => {
    let count = 0;
    const take = createEventLineReader(() => void (count += 1));
    const seen = chunks.map((chunk) => {
      take(chunk);
      return count;
    });
    expect(seen).toEqual(calls);
  });
});

describe('subscribeToStateEvents', () => {
  it('asks for an event stream, decodes split UTF-8, and fails when the stream ends', async () => {
    const stream = pushedBody();
    let sent: RequestInit | undefined;
    const fetch: FetchFn = async (_url, init) => {
      sent = init;
      return new Response(stream.body, { status: 200 });
    };
    let events = 0;
    const done = createApiClient('https://gw/v1', { fetch })
      .subscribeToStateEvents('tok', () => void (events += 1), new AbortController().signal)
      .catch((e: Error) => e.message);
    const bytes = new TextEncoder().encode(': 心跳\nevent: ready\n');
    stream.push(bytes.slice(0, 4));
    stream.push(bytes.slice(4));
    await settle();
    expect(events).toBe(1);
    stream.end();
    await expect(done).resolves.toBe('状态推送连接已断开');
    expect(sent?.headers).toEqual({ authorization: 'Bearer tok', accept: 'text/event-stream' });
  });

  it('fails on a refused connection with the status in full-width parentheses', async () => {
    const fetch: FetchFn = async () => new Response('nope', { status: 503 });
    await expect(createApiClient('https://gw/v1', { fetch }).subscribeToStateEvents('t', () => {}, new AbortController().signal)).rejects.toThrow(
      '状态推送连接失败（503）',
    );
  });

  it('stops reading when its signal aborts', async () => {
    const stream = pushedBody();
    const controller = new AbortController();
    const fetch: FetchFn = async () => new Response(stream.body, { status: 200 });
    const done = createApiClient('https://gw/v1', { fetch })
      .subscribeToStateEvents('t', () => {}, controller.signal)
      .catch((e: unknown) => e);
    stream.push('event: ready\n');
    await settle();
    controller.abort();
    stream.push('more\n');
    expect(await done).toMatchObject({ name: 'AbortError' });
  });
});
