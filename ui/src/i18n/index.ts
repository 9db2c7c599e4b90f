// The interface translation layer: components render their Chinese sources, and the document
// translator shows them in traditional Chinese, English, Japanese or Korean.
import { createDocumentTranslator, type ShowText } from './documentTranslator';
import { englishCount, koreanCount } from './countUnits';
import type { PhrasePiece } from './phraseBreaks';
import type { Language } from './tables';

export { normalizeKey, type Language } from './tables';
export { TRANSLATED_ATTRIBUTES, WRITTEN_ATTRIBUTE } from './documentTranslator';
export type { PhrasePiece } from './phraseBreaks';
export { GLUED_CLASS } from './phraseClass';
export { writtenLanguage } from './writtenLanguage';

declare const __OXTAVEN_TEST_HOOKS__: boolean;

type Dictionaries = typeof import('./dictionaries');
type PhraseBreaks = typeof import('./phraseBreaks');

// The dictionaries are a chunk of their own: the Chinese interface never needs them, so the start
// page does not parse them. They are fetched when another language is asked for, or ahead of it,
// together with the Japanese phrase finder. The zh-TW conversion's tables are one more chunk,
// fetched only when Traditional Chinese is asked for.
let dictionaries: Dictionaries | undefined;
let phraseBreaks: PhraseBreaks | undefined;
let loading: Promise<Dictionaries | undefined> | undefined;
let zhTWLoaded = false;
let loadingZhTW: Promise<boolean> | undefined;

// WebKit remembers a module whose fetch failed for the rest of the page's life, so a later attempt
// asks for the same chunk under a query of its own, which the asset server ignores. The chunk's
// built name is read from the import the build wrote into `load`, an arrow around that one import.
const BUILT_IMPORT = /import\(\s*(["'`])([^"'`]+)\1\s*\)/;
let attempts = 0;

function importAgain<T>(load: () => Promise<T>): Promise<T> {
  const built = attempts > 0 ? BUILT_IMPORT.exec(String(load))?.[2] : undefined;
  return built ? (import(/* @vite-ignore */ `${built}?attempt=${attempts}`) as Promise<T>) : load();
}

const importDictionaries = () => import('./dictionaries');
const importPhraseBreaks = () => import('./phraseBreaks');
const importZhTW = () => import('./zhTWTables');

const loadShared = (): Promise<Dictionaries | undefined> =>
  (loading ??= Promise.all([importAgain(importDictionaries), importAgain(importPhraseBreaks)]).then(
    ([loaded, phrases]) => {
      phraseBreaks = phrases;
      return (dictionaries = loaded);
    },
    () => {
      loading = undefined;
      attempts += 1;
      return undefined;
    },
  ));

const loadZhTW = (loaded: Dictionaries): Promise<boolean> =>
  (loadingZhTW ??= importAgain(importZhTW).then(
    ({ zhTWConversion }) => {
      loaded.takeZhTWConversion(zhTWConversion);
      return (zhTWLoaded = true);
    },
    () => {
      loadingZhTW = undefined;
      attempts += 1;
      return false;
    },
  ));

/**
 * Fetches the dictionaries once, and for zh-TW its conversion's tables; a failed fetch leaves the
 * interface in Chinese and may be retried.
 */
export function loadDictionaries(language?: Language): Promise<Dictionaries | undefined> {
  return loadShared().then((loaded) =>
    loaded && language === 'zh-TW' ? loadZhTW(loaded).then((ready) => (ready ? loaded : undefined)) : loaded,
  );
}

/**
 * `text` in `language` cut into the pieces a line may break between, or null where the language's
 * lines break as the engine breaks them: Japanese everywhere, Traditional Chinese inside an element
 * marked `data-phrase-breaks`. Null too until the phrase finder has loaded (with the dictionaries).
 */
export function phrasesOf(text: string, language: Language, within?: Node | null): PhrasePiece[] | null {
  if (!phraseBreaks) return null;
  if (language === 'ja') return phraseBreaks.phrasePieces(text, 'ja');
  const element = within && (within.nodeType === Node.ELEMENT_NODE ? (within as Element) : within.parentElement);
  if (language === 'zh-TW' && element?.closest('[data-phrase-breaks]')) return phraseBreaks.phrasePieces(text, 'zh-TW');
  return null;
}

const showText: ShowText = (text, language, node) => {
  if (language === 'ko') return koreanCount(text, node);
  if (language === 'en') return englishCount(text, node);
  const pieces = phrasesOf(text, language, node);
  return pieces && phraseBreaks ? phraseBreaks.phraseNodes(node.ownerDocument, pieces) : text;
};

// Phrase breaks and the spacing of counts apply to text nodes; attributes show their translation as it is.
const translator = createDocumentTranslator(
  (text, language) => dictionaries?.translateText(text, language) ?? text,
  showText,
  (text, language) => dictionaries?.translateWritten(text, language) ?? text,
);
let requested = 0;

/**
 * Start translation (language; root, default the document body): restores every text still showing
 * a translation, then translates the root's subtree and follows its changes until the next start.
 * "zh-CN" only restores. Once the dictionaries are present this happens at once; before, the start
 * waits for them, and only the last start asked for takes place. When they fail to load, the page
 * stays in the language it shows, and a later start fetches them again. Settles with the language
 * the page then shows.
 */
export function startTranslation(language: Language, root?: Node): Promise<Language> {
  const ticket = ++requested;
  if (language === 'zh-CN' || (dictionaries && (language !== 'zh-TW' || zhTWLoaded))) {
    translator.start(language, root);
    return Promise.resolve(language);
  }
  return loadDictionaries(language).then((loaded) => {
    if (ticket === requested && loaded) translator.start(language, root);
    return translator.language();
  });
}

/**
 * Whether `text` has a translation in `language`: an exact entry, or a pattern whose parts have one.
 * Before the dictionaries are present only simplified Chinese counts as covered.
 */
export function hasTranslation(text: string, language: Language): boolean {
  return dictionaries?.hasTranslation(text, language) ?? language === 'zh-CN';
}

// The completeness test asks the page which rendered texts lack a translation.
if (__OXTAVEN_TEST_HOOKS__) {
  (globalThis as Record<string, unknown>).__oxtavenI18n = {
    hasTranslation,
    sourceOf: translator.sourceOf,
  };
}
