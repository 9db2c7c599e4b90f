import { errorText } from './native';

export interface WeixinRuntimeError {
  kind: 'repair' | 'error';
  code: string;
  message: string;
}

// The WeChat start writes `weixin_runtime_error:<code>:<message>` or the repair form; the text may
// carry other words in front (an outer context), so it is searched anywhere.
const CODED = /weixin_runtime_(repair_required|error):([^:\s]+):([^\r\n]*)/;
const LEGACY_REPAIR = /weixin_runtime_repair_required:[^\S\r\n]*([^\r\n]*)/;

/** Classifies a WeChat command's failure; undefined when it is no runtime error. */
export function classifyWeixinRuntimeError(error: unknown): WeixinRuntimeError | undefined {
  const text = error instanceof Error ? error.message : errorText(error);
  const coded = CODED.exec(text);
  if (coded) {
    return {
      kind: coded[1] === 'repair_required' ? 'repair' : 'error',
      code: coded[2],
      message: coded[3].trim() || '微信连接暂时不可用。',
    };
  }
  const legacy = LEGACY_REPAIR.exec(text);
  if (legacy) {
    return { kind: 'repair', code: 'legacyRepairRequired', message: legacy[1].trim() || 'Codex 运行环境需要修复。' };
  }
  return undefined;
}
