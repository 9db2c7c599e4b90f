import { useEffect, useId, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import type { SupportRequest, SupportRequestInput, Usage } from '../../api';
import type { HelpContext, Navigate } from '../../frame/pages';
import { PageHeader, TabList, tabPanelProps, useFocusWhenShown } from '../../shared';
import '../../styles/help.css';
import { ContactForm } from './ContactForm';
import { FeedbackCard } from './FeedbackCard';
import { QuestionsTab } from './QuestionsTab';
import { isTopic, unreadCount, type TopicKey } from './requests';
import { useHelpRequests, type HelpRequestActions } from './useHelpRequests';

export interface HelpPageProps extends HelpRequestActions {
  usage: Usage;
  navigate: Navigate;
  /** What the page opens on; a new context object opens it again. */
  help: HelpContext;
  onSubmit: (request: SupportRequestInput) => Promise<unknown>;
  /** The page's own reload period of the requests; tests shorten it. */
  pollMs?: number;
}

type Tab = 'questions' | 'contact';

const opensContact = (help: HelpContext) => Boolean(help.requestId || help.problem || help.feedback);

/** 帮助中心: the frequently asked questions, and the support form with the user's requests. */
export function HelpPage(props: HelpPageProps) {
  const { help } = props;
  const [tab, setTab] = useState<Tab>(() => (opensContact(help) ? 'contact' : 'questions'));
  const [topic, setTopic] = useState<TopicKey>(() => (isTopic(help.topic) ? help.topic : 'other'));
  const [problem, setProblem] = useState(() => help.problem ?? '');
  const requests = useHelpRequests(props, props.pollMs);
  const tabs = useId();
  const feedback = useRef<HTMLElement>(null);
  const contactHeading = useRef<HTMLHeadingElement>(null);
  // Opened for a problem to report (from an order, a failure), the focus goes into the form.
  useFocusWhenShown(contactHeading, tab === 'contact' && Boolean(help.problem));
  const handled = useRef<HelpContext | null>(null);
  // Set when a context asks for the feedback card; the scroll waits until the list is drawn, as
  // before that the page is too short to bring the card to the top.
  const [scrollPending, setScrollPending] = useState(false);
  const unread = (requests.list ?? []).some((r: SupportRequest) => unreadCount(r) > 0);

  // Each new context opens the page again: its tab, its topic and problem, and the request to show.
  const { select, reload } = requests;
  useEffect(() => {
    if (handled.current === help) return;
    const first = handled.current === null;
    handled.current = help;
    if (!first) {
      setTab(opensContact(help) ? 'contact' : 'questions');
      if (isTopic(help.topic)) setTopic(help.topic);
      if (help.problem) setProblem(help.problem);
    }
    if (help.requestId || help.feedback) {
      if (help.requestId) select(help.requestId);
      setScrollPending(true);
      if (!first) void reload();
    }
  }, [help, select, reload]);

  const listShown = requests.list !== null || requests.loadFailed;
  useEffect(() => {
    if (!scrollPending || !listShown || tab !== 'contact') return;
    setScrollPending(false);
    requestAnimationFrame(() => feedback.current?.scrollIntoView({ behavior: 'smooth', block: 'start' }));
  }, [scrollPending, listShown, tab]);

  return (
    <section className="ox-page ox-help-page" data-page="help">
      <PageHeader title="帮助中心" subtitle="遇到问题？告诉我们，我们会尽快帮你解决" remaining={props.usage.monthlyRemainingCalls} onOpenQuota={() => props.navigate('quota')} />
      <TabList
        base={tabs}
        label="帮助中心"
        tabs={[
          { key: 'questions', label: '常见问题' },
          {
            key: 'contact',
            label: (
              <>
                联系客服
                {unread ? <span className="ox-tab-dot" aria-hidden="true" /> : null}
              </>
            ),
          },
        ]}
        selected={tab}
        onSelect={setTab}
      />
      {/* Both tabs stay mounted, so a half-written form or reply survives a look at the questions. */}
      <div {...tabPanelProps(tabs, 'questions')} hidden={tab !== 'questions'}>
        <QuestionsTab
          onContact={() => {
            // Into the form it opened: its heading, from which Tab goes on to the first topic.
            flushSync(() => setTab('contact'));
            contactHeading.current?.focus();
          }}
        />
      </div>
      <div {...tabPanelProps(tabs, 'contact')} className="ox-help-contact" hidden={tab !== 'contact'}>
        <ContactForm
          topic={topic}
          onTopic={setTopic}
          problem={problem}
          onProblem={setProblem}
          onSubmit={props.onSubmit}
          onSent={() => void reload()}
          onOpenQuota={() => props.navigate('quota')}
          headingRef={contactHeading}
        />
        <FeedbackCard ref={feedback} requests={requests} shown={tab === 'contact'} />
      </div>
    </section>
  );
}
