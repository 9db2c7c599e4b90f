// Endless decoration (breathing pictures, drifting auras) moves in steps of 1.2 s or whole
// multiples of it, and every such animation is set to start at the document's time origin, so the
// steps of all of them fall on the same instants: where the view is painted in software, the page
// is then repainted once per step for all of them together rather than once per animation.
//
// While the window is hidden nobody sees the page: the document root carries data-hidden and the
// styles pause every animation; once shown again they are put back on the shared clock.
let installed = false;

function onSharedClock(animation: Animation): void {
  // Only CSS animations that never end: entrances and one-off effects keep their own start.
  if (!('animationName' in animation)) return;
  if (animation.effect?.getTiming().iterations !== Infinity) return;
  if (animation.playState !== 'running' || animation.startTime === 0) return;
  animation.startTime = 0;
}

export function installMotionClock(): void {
  if (installed || typeof document === 'undefined') return;
  installed = true;
  const root = document.documentElement;
  document.addEventListener('animationstart', (event) => {
    const target = event.target;
    if (target instanceof Element && typeof target.getAnimations === 'function') {
      target.getAnimations().forEach(onSharedClock);
    }
  });
  const followVisibility = () => {
    const hidden = document.visibilityState === 'hidden';
    root.toggleAttribute('data-hidden', hidden);
    // The pause is lifted at the next style update; the animations go back on the clock after it.
    if (!hidden && typeof document.getAnimations === 'function') {
      requestAnimationFrame(() => document.getAnimations().forEach(onSharedClock));
    }
  };
  document.addEventListener('visibilitychange', followVisibility);
  followVisibility();
}
