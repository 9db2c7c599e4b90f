// The window's font and style sheets, in cascade order. The program loads them at start, and so do
// the test pages that draw its pieces, so that those look as the program shows them.
import '@fontsource-variable/noto-sans-sc';
import './tokens.css';
import '../styles.css';
import './primitives.css';
import './shared.css';
import './frame.css';
import './home.css';
import './account-choice.css';
import './selfUpdate.css';
import './settings.css';
import './window.css';
