import { Fragment, useEffect, useReducer } from 'react';
import { GLUED_CLASS, loadDictionaries, phrasesOf } from '../../i18n';
import type { UiLanguage } from '../../native';

/**
 * The invite text in a box to read and select. It is the page's own text in the interface language,
 * not a translated one; Japanese breaks its lines between phrases as the translated texts do, with
 * the breaks as elements, so that a selection copies the text exactly as written. The box is drawn
 * again once the phrase finder has loaded.
 */
export function InviteText({ text, language }: { text: string; language: UiLanguage }) {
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
  const pieces = phrasesOf(text, language);
  return (
    <div className="ox-invite-text" role="textbox" aria-readonly="true" aria-multiline="true" aria-label="邀请文案" tabIndex={0}>
      <span translate="no">
        {pieces
          ? pieces.map((piece, i) => (
              <Fragment key={i}>
                {piece.breakBefore ? <wbr /> : null}
                {piece.glued ? <span className={GLUED_CLASS}>{piece.text}</span> : piece.text}
              </Fragment>
            ))
          : text}
      </span>
    </div>
  );
}
