// The Codex account choice as the pages draw it: the ready home's account line with its switch
// popover, the settings card with the own-login manager, the offline notice and the two questions.
export { AccountLine, type AccountLineProps } from './AccountLine';
export { AccountChoiceCard, type AccountChoiceCardProps } from './AccountChoiceCard';
export { ConflictQuestion, OfflineQuestion } from './AccountQuestions';
export { OfflineNotice } from './OfflineNotice';
export { MANAGE_FAILED, OwnLoginManager } from './OwnLoginManager';
export {
  OXTAVEN_TITLE,
  SWITCH_NOTE,
  accountOptions,
  choiceLabel,
  ownAccountLabel,
  type AccountOption,
  type ChatGptAccountView,
  type ChatgptAccountChoice,
  type OwnLoginAction,
} from './options';
