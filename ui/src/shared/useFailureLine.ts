import { useCallback } from 'react';
import { useAppearance } from '../appearance';
import { hasTranslation } from '../i18n';

/**
 * A failure text as the page shows it. The gateway's own texts reach the page unchanged and in
 * Chinese; where the interface language has no translation of one, it follows the translated name
 * of the step that failed ("登录失败：…" reads "Sign-in failed: …"), so the line still says what
 * happened. Chinese readers, and texts the dictionaries hold, see the text alone.
 */
export function useFailureLine(): (lead: string, text: string) => string {
  const { language } = useAppearance();
  return useCallback(
    (lead: string, text: string) => {
      if (!lead || !text || text === lead || language === 'zh-CN' || language === 'zh-TW' || hasTranslation(text, language)) return text;
      return `${lead}：${text}`;
    },
    [language],
  );
}
