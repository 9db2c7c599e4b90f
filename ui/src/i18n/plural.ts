// Counts in a translation follow the language's plural rules: English writes "1 call" but
// "0 calls" and "2 calls". A template names both forms, "{1|call|calls}", and the count decides.

const rules = new Map<string, Intl.PluralRules>();

/** Whether a count as the interface writes it ("1", "1,200") takes the singular in `language`. */
export function isSingular(figure: string, language: string): boolean {
  const digits = figure.trim().replace(/,/g, '');
  if (!/^\d+(\.\d+)?$/.test(digits)) return false;
  let rule = rules.get(language);
  if (!rule) rules.set(language, (rule = new Intl.PluralRules(language)));
  return rule.select(Number(digits)) === 'one';
}

/**
 * A template's placeholders: "{n}" for capture n, and "{n|one|other}" for the word that capture n,
 * a count, takes. The word is written out as it stands; only the count is looked up.
 */
export const PLACEHOLDER = /\{([1-9])(?:\|([^|{}]*)\|([^|{}]*))?\}/g;
