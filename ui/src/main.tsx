import '@fontsource-variable/noto-sans-sc';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { initAppearance, installMotionClock, queryWindowCapabilities } from './appearance';
import './styles/tokens.css';
import './styles.css';
import './styles/primitives.css';
import './styles/shared.css';
import './styles/frame.css';
import './styles/home.css';
import './styles/account-choice.css';
import './styles/selfUpdate.css';
import './styles/settings.css';
import './styles/window.css';

// The stored appearance is on the document before the first render, and so is the language: the
// first frame of another language than simplified Chinese waits for its dictionary, never showing
// the Chinese sources first. The window's capabilities arrive in the background.
const languageReady = initAppearance();
installMotionClock();
void queryWindowCapabilities();

const root = document.getElementById('root');
if (root) {
  void languageReady.then(() =>
    createRoot(root).render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
}
