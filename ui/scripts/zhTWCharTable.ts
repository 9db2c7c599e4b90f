// The simplified-to-traditional character table of the zh-TW interface, made at build time from
// OpenCC's data (the npm package opencc-js, converting as mainland to Taiwan) and restricted to the
// characters the interface's own sources hold, and those of the native side's texts that the page
// shows as they come (the Chinese keys and patterns of i18n/phrases/native*.ts). The translation
// files are left out otherwise: their Japanese texts would only add characters the page never shows
// in Chinese.
//
// The build serves it as the module "virtual:oxtaven-zh-tw-chars", whose default export is one text:
// each even position a simplified character, the next its traditional form, ordered by code point.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as OpenCC from 'opencc-js/cn2t';
import type { Plugin } from 'vite';

export const VIRTUAL_ID = 'virtual:oxtaven-zh-tw-chars';
const RESOLVED_ID = `\0${VIRTUAL_ID}`;
const HERE = path.dirname(fileURLToPath(import.meta.url));
export const UI_SOURCES = path.resolve(HERE, '../src');

const IDEOGRAPHS = /[\u3400-\u9fff]/g;

/** The source files of the interface: .ts and .tsx under `root`, without tests and translations. */
export function interfaceSources(root: string): string[] {
  const out: string[] = [];
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) {
        if (full !== path.join(root, 'i18n')) walk(full);
      } else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) {
        out.push(full);
      }
    }
  };
  walk(root);
  return out;
}

/** The Chinese keys of a phrase file (lines of the form `  '<key>': [`). */
export function phraseKeys(file: string): string[] {
  return [...readFileSync(file, 'utf8').matchAll(/^ {2}'([^']+)': \[/gm)].map((m) => m[1]);
}

/** The expressions of a phrase file's patterns (lines that start with `/^`, or `[/^`). */
export function patternSources(file: string): string[] {
  return [...readFileSync(file, 'utf8').matchAll(/^ *\[? *\/(\^.*\$)\/,/gm)].map((m) => m[1]);
}

/** The phrase files of the native side's texts. */
export function nativePhraseFiles(root: string): string[] {
  const folder = path.join(root, 'i18n/phrases');
  return readdirSync(folder)
    .filter((name) => /^native\w*\.ts$/.test(name))
    .sort()
    .map((name) => path.join(folder, name));
}

/** Every ideograph the given files hold, each once. */
export function usedIdeographs(files: readonly string[]): Set<string> {
  const chars = new Set<string>();
  for (const file of files) for (const ch of readFileSync(file, 'utf8').match(IDEOGRAPHS) ?? []) chars.add(ch);
  return chars;
}

/** The table text for `chars`: the pairs whose traditional form differs, by code point. */
export function charTable(chars: Iterable<string>): string {
  const plain = OpenCC.Converter({ from: 'cn', to: 'tw' });
  // In this interface 周 always names a week (周一, 本周, 统计周期), which Taiwan writes 週; the
  // character alone converts to 周. Taiwan writes 帳 for 账 (帳號, 帳單, 到帳), where the conversion
  // gives 賬.
  const own: Readonly<Record<string, string>> = { 周: '週', 账: '帳' };
  const convert = (ch: string) => own[ch] ?? plain(ch);
  let out = '';
  for (const ch of [...chars].sort((a, b) => a.codePointAt(0)! - b.codePointAt(0)!)) {
    const traditional = convert(ch);
    // One character of the Basic Multilingual Plane each side, so the table indexes by position.
    if (traditional !== ch && traditional.length === 1 && ch.length === 1) out += ch + traditional;
  }
  return out;
}

/** The build's provider of the virtual module; it rescans the sources at every build. */
export function zhTWCharTablePlugin(root: string = UI_SOURCES): Plugin {
  return {
    name: 'oxtaven-zh-tw-chars',
    resolveId: (id) => (id === VIRTUAL_ID ? RESOLVED_ID : undefined),
    load(id) {
      if (id !== RESOLVED_ID) return undefined;
      const files = interfaceSources(root);
      for (const file of files) this.addWatchFile(file);
      const chars = usedIdeographs(files);
      for (const native of nativePhraseFiles(root)) {
        this.addWatchFile(native);
        for (const text of [...phraseKeys(native), ...patternSources(native)]) for (const ch of text.match(IDEOGRAPHS) ?? []) chars.add(ch);
      }
      return `export default ${JSON.stringify(charTable(chars))};`;
    },
  };
}
