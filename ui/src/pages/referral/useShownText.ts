import { useEffect, useReducer, type ClipboardEvent } from 'react';
import { loadDictionaries, shownText, withoutPhraseMarks } from '../../i18n';
import type { UiLanguage } from '../../native';

/**
 * `text` as the interface shows it in `language` (Japanese with its phrase marks, so that a text
 * box breaks its lines between phrases as the translated texts do). The box's text is not
 * translated in place, so it is drawn again once the phrase finder has loaded.
 */
export function useShownText(text: string, language: UiLanguage): string {
  const [, loaded] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (language !== 'ja') return;
    let live = true;
    void loadDictionaries().then(() => {
      if (live) loaded();
    });
    return () => {
      live = false;
    };
  }, [language]);
  return shownText(text, language);
}

/** Copies a text box's selection as the text itself, without the marks its shown text carries. */
export function copyWithoutPhraseMarks(event: ClipboardEvent<HTMLTextAreaElement>): void {
  const box = event.currentTarget;
  const selected = box.value.slice(box.selectionStart, box.selectionEnd);
  if (!selected) return;
  event.clipboardData.setData('text/plain', withoutPhraseMarks(selected));
  event.preventDefault();
}
