import type { ThemeChoice, WindowGlassCapabilities, WindowTheme } from '../native';

/** What the glue needs of the page and the shell; the page's own in use, fakes in tests. */
export interface GlueEnv {
  /** The shell's marker flag: native calls are made only inside the window. */
  inShell(): boolean;
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** The shell's window module, loaded the first time it is needed. */
  windowModule(): Promise<{ setWindowTheme(theme: WindowTheme): Promise<void> }>;
  requestFrame(callback: () => void): void;
}

export interface NativeGlue {
  /** Sends a clarity (per cent) at the next animation frame unless it is the last one requested. */
  pushClarity(clarity: number): void;
  /** Gives the window the theme, then the current clarity again. */
  pushTheme(theme: ThemeChoice, clarity: () => number): Promise<void>;
  /** Asks which native effects the window has and marks `root` with them. */
  queryCapabilities(root: Element): Promise<void>;
  setSidebarVisible(visible: boolean): void;
}

const swallow = () => undefined;

/**
 * The page's side of the native window effects. Every call is made only inside the shell and every
 * failure is swallowed: the page's own look is already applied. A slider drag sends at most one
 * clarity per animation frame, always the newest value.
 */
export function createNativeGlue(env: GlueEnv): NativeGlue {
  let nativeSidebar = false;
  let sidebarVisible = false;
  let lastClarity: number | null = null;
  let framePending = false;

  const sendSidebar = () => {
    if (nativeSidebar) env.invoke('set_native_sidebar_visible', { visible: sidebarVisible }).catch(swallow);
  };

  return {
    pushClarity(clarity) {
      if (!env.inShell() || clarity === lastClarity) return;
      lastClarity = clarity;
      if (framePending) return;
      framePending = true;
      env.requestFrame(() => {
        framePending = false;
        env.invoke('set_native_glass_clarity', { clarity: (lastClarity ?? 0) / 100 }).catch(swallow);
      });
    },

    async pushTheme(theme, clarity) {
      if (!env.inShell()) return;
      try {
        const window = await env.windowModule();
        await window.setWindowTheme(theme === 'system' ? null : theme);
        await env.invoke('set_native_glass_clarity', { clarity: clarity() / 100 });
      } catch {
        // the chain ends silently at the first failure
      }
    },

    async queryCapabilities(root) {
      if (!env.inShell()) return;
      let caps: Partial<WindowGlassCapabilities> | null;
      try {
        caps = (await env.invoke('window_glass_capabilities')) as Partial<WindowGlassCapabilities> | null;
      } catch {
        return;
      }
      root.classList.toggle('ds-native-window', caps?.nativeWindow === true);
      root.classList.toggle('ds-native-sidebar', caps?.nativeSidebar === true);
      nativeSidebar = caps?.nativeSidebar === true;
      sendSidebar();
    },

    setSidebarVisible(visible) {
      sidebarVisible = visible;
      sendSidebar();
    },
  };
}
