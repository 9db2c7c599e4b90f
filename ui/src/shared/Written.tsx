import { useAppearance } from '../appearance';
import { WRITTEN_ATTRIBUTE, writtenLanguage } from '../i18n';

/**
 * A text people or servers wrote (a support message, a request's subject, an invited account), shown as written in
 * every interface language (converted in zh-TW as any text from outside), with a `lang` of its own
 * so that its lines break and its characters are drawn as its language asks.
 */
export function Written(props: { text: string; as?: 'p' | 'span' | 'strong'; className?: string; title?: string; role?: string }) {
  const { language } = useAppearance();
  const Tag = props.as ?? 'span';
  return (
    <Tag className={props.className} title={props.title} role={props.role} lang={writtenLanguage(props.text, language)} {...{ [WRITTEN_ATTRIBUTE]: '' }}>
      {props.text}
    </Tag>
  );
}
