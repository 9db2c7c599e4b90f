import { useAppearance } from './useAppearance';

/**
 * The line that says a chosen interface language could not be loaded and the interface stays in
 * the one shown: under the language choices in Settings, and on the sign-in card when the stored
 * language fails at start.
 */
export function LanguageFailedNotice({ className }: { className: string }) {
  const { languageFailed } = useAppearance();
  if (!languageFailed) return null;
  return (
    <p className={`${className} ox-language-failed`} role="status">
      所选语言未能载入，界面语言没有改变
    </p>
  );
}
