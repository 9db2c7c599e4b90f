import type { ThemeChoice, UiLanguage } from '../native';

/** The theme choices in display order, with their labels. */
export const THEME_OPTIONS: readonly { value: ThemeChoice; label: string }[] = [
  { value: 'system', label: '跟随系统' },
  { value: 'light', label: '浅色' },
  { value: 'dark', label: '深色' },
];

/** The interface languages in display order; each label is the language's own name. */
export const LANGUAGE_OPTIONS: readonly { value: UiLanguage; label: string }[] = [
  { value: 'zh-CN', label: '简体中文' },
  { value: 'zh-TW', label: '繁體中文' },
  { value: 'en', label: 'English' },
  { value: 'ja', label: '日本語' },
  { value: 'ko', label: '한국어' },
];

/** What a glass clarity (per cent) looks like, in words. */
export function clarityDescription(clarity: number): string {
  if (clarity <= 0) return '常规：纯色背景，文字最清晰';
  if (clarity < 50) return '磨砂：玻璃更实，文字清晰';
  if (clarity < 100) return '通透：能隐约看到背后的颜色';
  return '清透：完整的 Liquid Glass 效果';
}
