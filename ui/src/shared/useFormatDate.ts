import { useCallback } from 'react';
import { useAppearance } from '../appearance';
import { formatDate, type DateStyle } from './format';

/**
 * `formatDate` in the interface language. Dates are written by the page in the language's own form
 * rather than translated from the Chinese one, so the component draws them again when the language
 * changes.
 */
export function useFormatDate(): (text: string, style: DateStyle) => string {
  const { language } = useAppearance();
  return useCallback((text: string, style: DateStyle) => formatDate(text, style, language), [language]);
}
