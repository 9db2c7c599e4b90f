import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { traditionalForm } from '../../scripts/zhTWCharTable';
import { hasTranslation, translateText } from './dictionaries';
import './zhTWForTests';
import { DICTIONARY_LANGUAGES, normalizeKey } from './tables';
import { taiwanForm } from './zhTWWording';

// The native side's Chinese texts reach the page as command answers, errors and status messages,
// and the page shows them as they come. This keeps every one of them translated: a new failure
// text in the C++ sources without a translation fails here.

const NATIVE_SOURCES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../src');
const HAN = /[\u3400-\u9fff]/;

interface Literal {
  file: string;
  line: number;
  text: string;
}

/** The C++ sources under `root`, by relative path. */
function sourceFiles(root: string): string[] {
  const out: string[] = [];
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory() && !entry.isSymbolicLink()) walk(full);
      else if (entry.isFile() && /\.(cpp|cc|h|hpp|mm)$/.test(entry.name)) out.push(path.relative(root, full));
    }
  };
  walk(root);
  return out.sort();
}

const ESCAPES: Readonly<Record<string, string>> = { n: '\n', t: '\t', r: '\r', '0': '\0' };

/**
 * The string literals of one C++ source, skipping comments and character literals; literals
 * separated by white space alone are joined, as the compiler joins them. One pass over the text.
 */
function stringLiterals(source: string): { line: number; text: string }[] {
  const out: { line: number; text: string }[] = [];
  let line = 1;
  let i = 0;
  const advance = (to: number) => {
    for (; i < to; i++) if (source[i] === '\n') line++;
  };
  // Whether only white space and comments came since the last literal.
  let joinable = false;
  const push = (startLine: number, text: string) => {
    if (joinable) out[out.length - 1].text += text;
    else out.push({ line: startLine, text });
    joinable = true;
  };
  while (i < source.length) {
    const ch = source[i];
    if (source.startsWith('//', i)) {
      const end = source.indexOf('\n', i);
      advance(end < 0 ? source.length : end);
    } else if (source.startsWith('/*', i)) {
      const end = source.indexOf('*/', i + 2);
      advance(end < 0 ? source.length : end + 2);
    } else if (ch === 'R' && source[i + 1] === '"' && /(^|\W)(u8|[uUL])?$/.test(source.slice(Math.max(0, i - 3), i))) {
      const open = source.indexOf('(', i + 2);
      const delimiter = source.slice(i + 2, open);
      const close = source.indexOf(`)${delimiter}"`, open);
      const startLine = line;
      const end = close < 0 ? source.length : close + delimiter.length + 2;
      const text = source.slice(open + 1, close < 0 ? source.length : close);
      advance(end);
      if (HAN.test(text)) {
        // A raw literal with Chinese in it holds a script: the texts it can show are its own quoted ones.
        for (const quoted of text.matchAll(/'((?:[^'\\\n]|\\.)*)'|"((?:[^"\\\n]|\\.)*)"/g)) {
          const inner = quoted[1] ?? quoted[2];
          if (HAN.test(inner)) out.push({ line: startLine + (text.slice(0, quoted.index).match(/\n/g)?.length ?? 0), text: inner });
        }
        joinable = false;
      } else {
        push(startLine, text);
      }
    } else if (ch === '"') {
      const startLine = line;
      let text = '';
      let j = i + 1;
      for (; j < source.length && source[j] !== '"' && source[j] !== '\n'; j++) {
        if (source[j] === '\\') {
          j++;
          text += ESCAPES[source[j]] ?? source[j];
        } else {
          text += source[j];
        }
      }
      advance(j + 1);
      push(startLine, text);
    } else if (ch === "'" && !/[0-9A-Fa-f]/.test(source[i - 1] ?? '')) {
      // A character literal; a quote after a digit is a digit separator.
      let j = i + 1;
      while (j < source.length && source[j] !== "'" && source[j] !== '\n') j += source[j] === '\\' ? 2 : 1;
      advance(j + 1);
      joinable = false;
    } else {
      if (!/\s/.test(ch)) joinable = false;
      advance(i + 1);
    }
  }
  return out;
}

/** Every literal with a Chinese character in the native sources. */
function chineseLiterals(): Literal[] {
  const found: Literal[] = [];
  for (const file of sourceFiles(NATIVE_SOURCES)) {
    const source = readFileSync(path.join(NATIVE_SOURCES, file), 'utf8');
    for (const { line, text } of stringLiterals(source)) if (HAN.test(text)) found.push({ file, line, text });
  }
  return found;
}

// Texts that never reach the page, by file.
const NEVER_SHOWN: Readonly<Record<string, readonly string[]>> = {
  // The keychain item's service name.
  'account/keychain/keychain_records.h': ['Oxtaven 登录状态'],
  // Replies sent to the WeChat user, in the user's own chat.
  'weixin/loop/message_loop.h': ['正在思考，请稍候…', '消息内容太长，请缩短后重新发送。', '这次处理没有完成：'],
  'weixin/loop/message_processing.h': ['Oxtaven 可用额度已用完，请打开 Oxtaven 获取或购买更多额度后再试。', 'Codex 已完成处理，但没有返回文字内容。'],
  // The quoted message as Codex is given it.
  'weixin/ilink_records.cpp': ['[引用: '],
  // Words looked for in the gateway's answers and in a failure's text, never shown.
  'weixin/loop/gateway_usage.cpp': ['可用额度已用完', '调用额度已用完'],
  'weixin/commands/start_command.cpp': ['超时', '工作目录', '登录信息', '模型名称', '配置目录', '路径不存在', '找不到该文件', '没有执行权限'],
  // The helper daemon's own start-up failure, on its standard error.
  'locale_proxy/daemon/run_daemon.cpp': ['中文网络助手端口不可用'],
  // The sync program's failures, in the helper's status file and on its standard error; the
  // window says only that the helper is not ready, or that its install cannot run.
  'locale_proxy/daemon/sync_child.cpp': ['中文网络同步程序超时，已被结束', '中文网络同步程序异常结束：', '中文网络同步失败：'],
  'locale_proxy/sync_program.cpp': ['找不到程序位置', '超时'],
  'locale_proxy/sync_program.h': ['中文网络同步程序无法启动：'],
};

// A system's failure description, as the native side appends it to its own text.
const DETAIL = 'No such file or directory (os error 2)';

// Literals that the native side joins with other parts before they reach the page: the forms it
// can build from each one.
const COMMAND_ARGUMENTS = [
  '命令 install_codex_app 的参数必须是 JSON 对象',
  '命令 install_codex_app 缺少参数 requestId（需要字符串）',
  '命令 install_codex_app 的参数 forceRepair 类型不符（需要布尔值或 null）',
  '命令 save_persisted_session 缺少参数 stored（需要对象 struct PersistedSessionRecord）',
  '命令 save_persisted_session 的参数 stored 无效（struct PersistedSessionRecord：missing field `session`）',
  '命令 open_codex_app 的参数 relay 无效（struct LocaleRelayInput：missing field `host`）',
  '命令 write_real_codex_config 的参数 input 无效（missing field `model`）',
  '命令 weixin_connect_save_settings 的参数 input 无效（struct WeixinSettingsInput：missing field `codexApiKey`）',
];
const WINDOW_CALL_ARGUMENTS = [
  '窗口调用 window.setDragRegions 的参数 regions 无效（需要至多 256 个 {x, y, width, height} 矩形的数组）',
  '窗口调用 updater.check 的参数 timeout 无效（需要1 到 600000 的整数毫秒）',
  '窗口调用 window.setTheme 的参数 theme 无效（需要"light"、"dark" 或 null）',
];
const WEIXIN_RESPONSE_LABELS = ['微信二维码', '微信扫码状态', '微信长轮询', '微信发送响应'];
const ROLLBACK = [
  '无法移动个人认证，请确认客户端已退出；个人认证恢复未完成，已保留恢复记录：个人认证文件发生变化，已保留恢复记录',
  `Oxtaven 配置写入后校验失败；原配置恢复失败: 恢复 ChatGPT 配置失败: ${DETAIL} `,
  '会话索引已变化，账号未切换；会话恢复未完成，已保留恢复记录：会话分页索引缺失，已保留恢复记录',
];
const REWRITTEN_ELSEWHERE = ['会话 0199a1b2-c3d4 已被其他应用改写，无法自动恢复；请将 /Users/me/.codex/sessions/2026/01/02/rollout-1.jsonl 移到别处后重试'];
const NAMED_CONVERSATION = [
  '会话记录与索引不一致，账号未切换：会话 0199a1b2-c3d4，/Users/me/.codex/sessions/2026/01/02/rollout-1.jsonl',
  '会话历史链接无效，账号未切换：会话 0199a1b2-c3d4，/Users/me/.codex/archived_sessions/rollout-1.jsonl',
];
const TWO_FILES = [
  '会话历史链接无效，账号未切换：会话 0199a1b2-c3d4 有两个同名记录文件 /Users/me/.codex/sessions/2026/01/02/rollout-1.jsonl 和 /Users/me/.codex/archived_sessions/rollout-1.jsonl，请移走其中一个后重试',
];
const OUTGROWN_OFFSET = [
  '会话历史链接无效，账号未切换：会话 0199a1b2-c3d4 的接续位置无法随其来源会话移动，请将 /Users/me/.codex/sessions/2026/01/02/rollout-1.jsonl 移到别处后重试',
];
const MACOS_TOO_OLD = ['当前 macOS 版本过低，新版 ChatGPT 需要 macOS 14.0 或更高版本'];
const APP_SERVER_START = [
  '无法启动 Codex app-server（codex）（Exec format error (os error 8)）',
  '无法启动 Codex app-server（codex）：找不到该文件；填 Codex CLI 可执行文件的完整路径，或确保 codex 在 PATH 里（No such file or directory (os error 2)）',
  '无法启动 Codex app-server（/Applications/ChatGPT.app/Contents/Resources/codex）：没有执行权限（Permission denied (os error 13)）',
];
const CLI_PATH = '/Applications/ChatGPT.app/Contents/Resources/codex';
const STATE_FILE = '/Users/me/Library/Application Support/Oxtaven/weixin-state.json';

// Literals that the native side joins with other parts before they reach the page: the forms it
// can build from each one.
const ASSEMBLED: Readonly<Record<string, readonly string[]>> = {
  '命令 ': COMMAND_ARGUMENTS,
  ' 的参数必须是 JSON 对象': COMMAND_ARGUMENTS,
  ' 缺少参数 ': COMMAND_ARGUMENTS,
  '（需要': COMMAND_ARGUMENTS,
  ' 的参数 ': [...COMMAND_ARGUMENTS, ...WINDOW_CALL_ARGUMENTS],
  ' 类型不符（需要': COMMAND_ARGUMENTS,
  '对象 struct ': COMMAND_ARGUMENTS,
  ' 无效（struct LocaleRelayInput：': COMMAND_ARGUMENTS,
  ' 的参数 stored 无效（struct PersistedSessionRecord：': COMMAND_ARGUMENTS,
  ' 的参数 input 无效（': COMMAND_ARGUMENTS,
  '命令 weixin_connect_save_settings 的参数 input 无效（struct WeixinSettingsInput：': COMMAND_ARGUMENTS,
  '窗口调用 ': WINDOW_CALL_ARGUMENTS,
  ' 无效（需要': WINDOW_CALL_ARGUMENTS,
  ' 不是有效的 JSON 对象': ['ChatGPT Preferences 不是有效的 JSON 对象', 'ChatGPT Local State 不是有效的 JSON 对象'],
  ' 的 intl 字段格式不正确': ['ChatGPT Preferences 的 intl 字段格式不正确', 'ChatGPT Local State 的 intl 字段格式不正确'],
  '当前 macOS 版本过低，新版 ChatGPT 需要 macOS ': MACOS_TOO_OLD,
  ' 或更高版本': MACOS_TOO_OLD,
  '更新信息无效: 版本号 ': ['更新信息无效: 版本号 1.2'],
  '更新包缺少可执行文件 ': ['更新包缺少可执行文件 oxtaven'],
  '更新服务器返回 HTTP ': ['更新服务器返回 HTTP 503'],
  '更新连接失败 (curl ': ['更新连接失败 (curl exit status: 6)', '更新连接失败 (curl exit status: 6): curl: (6) Could not resolve host: example.com'],
  '解压更新失败 (': ['解压更新失败 (exit status: 2): tar: Error is not recoverable: exiting now', '解压更新失败 (signal: 9 (SIGKILL)): '],
  '解压更新包失败，退出状态: ': ['解压更新包失败，退出状态: exit status: 2', '解压更新包失败，退出状态: signal: 9 (SIGKILL)'],
  '；个人认证恢复未完成，已保留恢复记录：': ROLLBACK,
  '；原配置恢复失败: ': ROLLBACK,
  '；会话恢复未完成，已保留恢复记录：': ROLLBACK,
  '会话 ': REWRITTEN_ELSEWHERE,
  ' 已被其他应用改写，无法自动恢复；请将 ': REWRITTEN_ELSEWHERE,
  ' 移到别处后重试': [...REWRITTEN_ELSEWHERE, ...OUTGROWN_OFFSET],
  '：会话 ': [...NAMED_CONVERSATION, ...TWO_FILES, ...OUTGROWN_OFFSET],
  ' 的接续位置无法随其来源会话移动，请将 ': OUTGROWN_OFFSET,
  ' 有两个同名记录文件 ': TWO_FILES,
  ' 和 ': TWO_FILES,
  '，请移走其中一个后重试': TWO_FILES,
  '超过大小限制': WEIXIN_RESPONSE_LABELS.map((label) => `${label}超过大小限制`),
  '读取': WEIXIN_RESPONSE_LABELS.map((label) => `读取${label}失败`),
  '失败': WEIXIN_RESPONSE_LABELS.map((label) => `读取${label}失败: connection reset`),
  '无法读取微信连接状态 ': [`无法读取微信连接状态 ${STATE_FILE}`, `无法读取微信连接状态 ${STATE_FILE}: Permission denied (os error 13)`],
  '无法解析微信连接状态 ': [`无法解析微信连接状态 ${STATE_FILE}: expected value at line 1 column 1`],
  '无法启动 Codex app-server（': APP_SERVER_START,
  '：找不到该文件；填 Codex CLI 可执行文件的完整路径，或确保 codex 在 PATH 里': APP_SERVER_START,
  '：没有执行权限': APP_SERVER_START,
  'Codex CLI 路径不存在：': [`Codex CLI 路径不存在：${CLI_PATH}\n请重新安装 ChatGPT 后再试。`],
  '\n请重新安装 ChatGPT 后再试。': [`Codex CLI 路径不存在：${CLI_PATH}\n请重新安装 ChatGPT 后再试。`],
  'Codex CLI 路径指向的是目录而不是可执行文件：': [`Codex CLI 路径指向的是目录而不是可执行文件：${CLI_PATH}/\n请去掉结尾的路径分隔符，或补上具体的可执行文件名。`],
  '\n请去掉结尾的路径分隔符，或补上具体的可执行文件名。': [`Codex CLI 路径指向的是目录而不是可执行文件：${CLI_PATH}/\n请去掉结尾的路径分隔符，或补上具体的可执行文件名。`],
  'Codex app-server 已关闭': ['Codex app-server 已关闭', 'Codex app-server 已关闭：exit status: 1'],
  ' 请求超时': ['Codex app-server initialize 请求超时'],
  ' 失败：': ['Codex app-server thread/start 失败：model not found'],
  ' 未返回 thread id': ['Codex app-server thread/resume 未返回 thread id'],
  '无法启动 Codex exec（': [`无法启动 Codex exec（${CLI_PATH}）: ${DETAIL}`],
  'Codex exec 失败（': ['Codex exec 失败（exit status: 1）：error: unexpected argument', 'Codex exec 失败（signal: 9 (SIGKILL)）：没有错误详情'],
  '恢复原会话失败（': ['恢复原会话失败（Codex app-server thread/resume 失败：no rollout found），新建会话也失败'],
  '），新建会话也失败': ['恢复原会话失败（等待 Codex app-server 响应超时），新建会话也失败: Codex app-server 已关闭'],
};

/** The full texts the page can receive built from one literal. */
function shownForms(text: string): readonly string[] {
  const assembled = ASSEMBLED[text];
  if (assembled) return assembled;
  // "action: detail": the text is followed by a failure's description.
  if (/[:：]\s*$/.test(text)) return [text + DETAIL];
  return [text];
}

function neverShown({ file, text }: Literal): boolean {
  return NEVER_SHOWN[file]?.includes(text) ?? false;
}

/** What is wrong with one text as the page shows it, in each language; empty when nothing. */
function untranslated(text: string, simplified: ReadonlySet<string>): string[] {
  const problems: string[] = [];
  for (const language of DICTIONARY_LANGUAGES) {
    const shown = translateText(text, language);
    if (!hasTranslation(text, language) || shown === text || (language !== 'ja' && HAN.test(shown))) problems.push(`${language}: ${shown}`);
  }
  const traditional = translateText(text, 'zh-TW');
  const left = [...traditional].filter((ch) => simplified.has(ch));
  if (left.length > 0) problems.push(`zh-TW keeps simplified ${left.join('')}: ${traditional}`);
  // The details the native side joins to its texts (a path, a system's failure) go through the
  // conversion of unknown texts: the whole reads as Taiwan writes it all the same.
  else if (normalizeKey(traditional) !== normalizeKey(taiwanForm(text))) problems.push(`zh-TW: ${traditional}, Taiwan writes ${taiwanForm(text)}`);
  return problems;
}

describe('native texts', () => {
  const literals = chineseLiterals();

  it('finds the native side’s texts', () => {
    // A scanner that lost its way would find nothing and pass.
    expect(literals.length).toBeGreaterThan(300);
    expect(stringLiterals('f("a" /* "b" */ "c"); // "d"\nchar q = \'"\'; int n = 1\'000; g(R"x(e"f)x", u8"g")\nh(R"JS(x;\ny(\'本机\', "n");)JS")')).toEqual([
      { line: 1, text: 'ac' },
      { line: 2, text: 'e"f' },
      { line: 2, text: 'g' },
      { line: 4, text: '本机' },
    ]);
  });

  // Some thousand lookups through the pattern lists: well under a second alone, several seconds on
  // a loaded machine.
  it('are translated in every language, or never reach the page', () => {
    const shown = literals.filter((literal) => !neverShown(literal));
    // The characters that a zh-TW text still shows in their simplified form.
    const traditional = new Set(shown.flatMap((l) => shownForms(l.text)).flatMap((form) => [...translateText(form, 'zh-TW')]));
    const simplified = new Set([...traditional].filter((ch) => traditionalForm(ch) !== undefined));
    const problems: string[] = [];
    for (const literal of shown) {
      for (const form of shownForms(literal.text)) {
        for (const problem of untranslated(form, simplified)) problems.push(`${literal.file}:${literal.line} ${JSON.stringify(form)} ${problem}`);
      }
    }
    expect(problems).toEqual([]);
  }, 60_000);

  it('lists only texts the sources still hold', () => {
    const held = new Set(literals.map((l) => `${l.file}\n${l.text}`));
    const stale: string[] = [];
    for (const [file, texts] of Object.entries(NEVER_SHOWN)) {
      for (const text of texts) if (!held.has(`${file}\n${text}`)) stale.push(`${file}: ${text}`);
    }
    const texts = new Set(literals.map((l) => l.text));
    for (const text of Object.keys(ASSEMBLED)) if (!texts.has(text)) stale.push(text);
    expect(stale).toEqual([]);
  });
});
