// The interface translation layer: components render their Chinese sources, and the document
// translator shows them in traditional Chinese, English, Japanese or Korean.
import { hasTranslation, translateText } from './dictionaries';
import { createDocumentTranslator } from './documentTranslator';
import type { Language } from './tables';

export { translateText } from './dictionaries';
export { normalizeKey, type Language } from './tables';
export { TRANSLATED_ATTRIBUTES } from './documentTranslator';

declare const __OXTAVEN_TEST_HOOKS__: boolean;

const translator = createDocumentTranslator(translateText);

/**
 * Start translation (language; root, default the document body): restores every text still showing
 * a translation, then translates the root's subtree and follows its changes until the next start.
 * "zh-CN" only restores.
 */
export const startTranslation = (language: Language, root?: Node) => translator.start(language, root);

// The completeness test asks the page which rendered texts lack a translation.
if (__OXTAVEN_TEST_HOOKS__) {
  (globalThis as Record<string, unknown>).__oxtavenI18n = { hasTranslation, sourceOf: translator.sourceOf };
}
