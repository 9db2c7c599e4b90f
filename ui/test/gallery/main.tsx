// A test page that draws the home page from records the browser test hands it, with the real
// styles, fonts and artwork, alone or (framed) inside the signed-in layout's shell and sidebar at their real sizes,
// and records every action the page calls.
import { createRoot } from 'react-dom/client';
import { initAppearance } from '../../src/appearance';
import { AccountEntry } from '../../src/frame/AccountEntry';
import { SelfUpdateVersionButton } from '../../src/frame/SelfUpdateVersionButton';
import { Sidebar } from '../../src/frame/Sidebar';
import { HomePage, type HomePageProps } from '../../src/pages/home';
import '../../src/styles';

type Records = Omit<HomePageProps, `on${string}` | 'navigate'> & { submitFails?: boolean };

const w = window as unknown as { __renderHome: (records: Records, framed?: boolean) => void; __homeCalls: unknown[][] };
// The stored theme and language apply here as in the program, so the views can be seen in each.
void initAppearance();
w.__homeCalls = [];
const root = createRoot(document.getElementById('root')!);
const record = (name: string) => () => void w.__homeCalls.push([name]);

w.__renderHome = (records, framed = false) => {
  const props: HomePageProps = {
    ...records,
    navigate: (page, help) => void w.__homeCalls.push(help ? ['navigate', page, help] : ['navigate', page]),
    onOpenChatGPT: record('onOpenChatGPT'),
    onInstall: record('onInstall'),
    onRetryConfiguration: record('onRetryConfiguration'),
    onDismissInstall: record('onDismissInstall'),
    onCheckUpdate: record('onCheckUpdate'),
    onUpdate: record('onUpdate'),
    onRetryUpdate: record('onRetryUpdate'),
    onDismissUpdate: record('onDismissUpdate'),
    onSubmitSupport: async (report) => {
      w.__homeCalls.push(['onSubmitSupport', report]);
      if (records.submitFails) throw new Error('offline');
    },
  };
  if (!framed) {
    root.render(
      <main className="ox-shell" data-page="home">
        <div className="ox-content" style={{ gridColumn: '1 / -1' }}>
          <HomePage {...props} />
        </div>
      </main>,
    );
    return;
  }
  // As the signed-in layout draws it: the sidebar's version line gives way while the home is compact.
  const compact = records.homeState !== 'ready';
  const footer = (
    <>
      <AccountEntry email="user@example.com" unread={0} signingOut={false} onSettings={record('onSettings')} onMessages={record('onMessages')} onSignOut={record('onSignOut')} />
      {compact ? null : <SelfUpdateVersionButton state={{ status: 'idle', currentVersion: '0.1.24' }} onCheck={record('onCheck')} />}
    </>
  );
  root.render(
    <main className={`ox-shell${compact ? ' is-compact-home' : ''}`} data-page="home">
      <div className="ox-shell-aura ds-aura--primary" aria-hidden="true" />
      <div className="ox-shell-aura ds-aura--secondary" aria-hidden="true" />
      <div className="ox-shell-aura ds-aura--tertiary" aria-hidden="true" />
      <Sidebar page="home" onNavigate={(page) => void w.__homeCalls.push(['navigate', page])} signOutError={null} footer={footer} />
      <div className="ox-content">
        <HomePage {...props} />
      </div>
      <div className="ox-shell-grain" aria-hidden="true" />
    </main>,
  );
};
