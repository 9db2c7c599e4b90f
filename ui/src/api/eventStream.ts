/** The event lines that mean the account state changed; nothing else of the stream is read. */
const STATE_EVENTS = ['event: state.changed', 'event: ready'];

/** A line longer than this is cut: only its beginning is ever compared. */
const LINE_KEEP = 4096;

/**
 * Splits streamed text into lines (LF or CR LF) and calls `onEvent` once for each complete line
 * that begins with a state event. Returns the function that takes the next chunk.
 */
export function createEventLineReader(onEvent: () => void): (chunk: string) => void {
  let buffer = '';
  return (chunk) => {
    buffer += chunk;
    const lines = buffer.split('\n');
    buffer = lines.pop() ?? '';
    // A sender that never ends a line must not grow the buffer without bound.
    if (buffer.length > LINE_KEEP) buffer = buffer.slice(0, 64);
    for (const raw of lines) {
      const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
      if (STATE_EVENTS.some((prefix) => line.startsWith(prefix))) onEvent();
    }
  };
}

/**
 * Reads the state stream until it ends or `signal` aborts. It never resolves: an end of stream
 * fails with "状态推送连接已断开", an abort with the reader's abort error.
 */
export async function readStateEvents(
  body: ReadableStream<Uint8Array>,
  onEvent: () => void,
  signal?: AbortSignal,
): Promise<never> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const take = createEventLineReader(onEvent);
  try {
    for (;;) {
      if (signal?.aborted) throw signal.reason ?? new DOMException('aborted', 'AbortError');
      const { done, value } = await reader.read();
      if (done) throw new Error('状态推送连接已断开');
      take(decoder.decode(value, { stream: true }));
    }
  } finally {
    reader.cancel().catch(() => undefined);
  }
}
