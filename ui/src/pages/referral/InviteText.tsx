import { Fragment, useEffect, useReducer, type KeyboardEvent } from 'react';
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
  // Select all selects the box's text, as in a text field, not the whole page.
  const selectAll = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 'a') return;
    event.preventDefault();
    getSelection()?.selectAllChildren(event.currentTarget);
  };
  return (
    <div
      className="ox-invite-text"
      role="textbox"
      aria-readonly="true"
      aria-multiline="true"
      aria-label="邀请文案"
      tabIndex={0}
      onKeyDown={selectAll}
    >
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
