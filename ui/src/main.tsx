import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { initAppearance, installMotionClock, queryWindowCapabilities } from './appearance';
import './styles';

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
