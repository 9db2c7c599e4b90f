import { useEffect } from 'react';
import { isNativeShell, watchDragRegions } from './bridge';

/**
 * The application root: alive for the whole window. For now it shows the start screen; the
 * sign-in card and the signed-in frame are mounted here as they are built.
 */
export function App() {
  useEffect(() => (isNativeShell() ? watchDragRegions() : undefined), []);

  return (
    <main className="ox-start">
      <div className="ox-drag-strip" data-oxtaven-drag-region="" />
      <h1 className="ox-start-title">Oxtaven</h1>
    </main>
  );
}
