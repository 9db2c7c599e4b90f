import { ConflictQuestion, OfflineQuestion } from '../shared/chatGptAccount';
import type { ChatGptApp } from './lifecycle';

/** The account choice's pending question, drawn in the content area while one waits for its answer. */
export function ChatGptAccountDialogs({ app }: { app: ChatGptApp }) {
  const question = app.question;
  if (!question) return null;
  if (question.kind === 'offline') return <OfflineQuestion onAnswer={app.onAnswerOffline} />;
  return <ConflictQuestion accountName={question.accountName} onAnswer={app.onAnswerConflict} />;
}
