import { describe, expect, it } from 'vitest';
import { clarityDescription } from './options';
import { createNativeGlue, type GlueEnv } from './nativeGlue';

/** A glue over a scripted shell: records calls, runs animation frames on demand. */
function setup({ inShell = true, caps = { nativeWindow: true, nativeSidebar: true } as unknown, capsFail = false, themeFails = false } = {}) {
  const calls: [string, unknown?][] = [];
  const frames: (() => void)[] = [];
  const env: GlueEnv = {
    inShell: () => inShell,
    invoke: async (name, args) => {
      calls.push(args === undefined ? [name] : [name, args]);
      if (name === 'window_glass_capabilities') return capsFail ? Promise.reject('无法读取') : caps;
      return null;
    },
    windowModule: async () => ({
      setWindowTheme: async (theme) => {
        calls.push(['setTheme', theme]);
        if (themeFails) throw '拒绝';
      },
    }),
    requestFrame: (callback) => void frames.push(callback),
  };
  const classes = new Set<string>();
  const root = { classList: { toggle: (name: string, on: boolean) => void (on ? classes.add(name) : classes.delete(name)) } } as unknown as Element;
  const runFrames = () => frames.splice(0).forEach((f) => f());
  return { glue: createNativeGlue(env), calls, frames, runFrames, classes, root };
}

describe('native glue', () => {
  it('sends one clarity per animation frame, the newest, and nothing for the value already sent', () => {
    const { glue, calls, frames, runFrames } = setup();
    for (let v = 1; v <= 40; v++) glue.pushClarity(v);
    expect(frames).toHaveLength(1);
    runFrames();
    expect(calls).toEqual([['set_native_glass_clarity', { clarity: 0.4 }]]);
    glue.pushClarity(40);
    expect(frames).toHaveLength(0);
    glue.pushClarity(0);
    runFrames();
    expect(calls.at(-1)).toEqual(['set_native_glass_clarity', { clarity: 0 }]);
  });

  it('pushes the theme, then the clarity; a failure ends the chain', async () => {
    let s = setup();
    await s.glue.pushTheme('system', () => 65);
    await s.glue.pushTheme('dark', () => 20);
    expect(s.calls).toEqual([
      ['setTheme', null],
      ['set_native_glass_clarity', { clarity: 0.65 }],
      ['setTheme', 'dark'],
      ['set_native_glass_clarity', { clarity: 0.2 }],
    ]);
    s = setup({ themeFails: true });
    await s.glue.pushTheme('light', () => 65);
    expect(s.calls).toEqual([['setTheme', 'light']]);
  });

  it('holds the sidebar flag until the capabilities say the sidebar exists', async () => {
    const { glue, calls, classes, root } = setup();
    glue.setSidebarVisible(true);
    expect(calls).toEqual([]);
    await glue.queryCapabilities(root);
    expect([...classes].sort()).toEqual(['ds-native-sidebar', 'ds-native-window']);
    expect(calls).toEqual([['window_glass_capabilities'], ['set_native_sidebar_visible', { visible: true }]]);
    glue.setSidebarVisible(false);
    expect(calls.at(-1)).toEqual(['set_native_sidebar_visible', { visible: false }]);
  });

  it.each([
    ['no sidebar', { caps: { nativeWindow: true, nativeSidebar: false } }, ['ds-native-window']],
    ['a failed query', { capsFail: true }, []],
    ['a malformed answer', { caps: 'yes' }, []],
  ])('sends no sidebar visibility after %s', async (_, options, marks) => {
    const { glue, calls, classes, root } = setup(options);
    glue.setSidebarVisible(true);
    await glue.queryCapabilities(root);
    expect([...classes]).toEqual(marks);
    expect(calls).toEqual([['window_glass_capabilities']]);
  });

  it('makes no native call outside the shell', async () => {
    const { glue, calls, frames, classes, root } = setup({ inShell: false });
    glue.pushClarity(50);
    await glue.pushTheme('dark', () => 50);
    await glue.queryCapabilities(root);
    glue.setSidebarVisible(true);
    expect([calls, frames.length, classes.size]).toEqual([[], 0, 0]);
  });
});

describe('clarity description', () => {
  it.each([
    [-3, '常规：纯色背景，文字最清晰'],
    [0, '常规：纯色背景，文字最清晰'],
    [1, '磨砂：玻璃更实，文字清晰'],
    [49, '磨砂：玻璃更实，文字清晰'],
    [50, '通透：能隐约看到背后的颜色'],
    [99, '通透：能隐约看到背后的颜色'],
    [100, '清透：完整的 Liquid Glass 效果'],
  ])('%d reads %s', (clarity, text) => expect(clarityDescription(clarity)).toBe(text));
});
