import { defineConfig } from 'vitest/config';

// The browser tests: the built UI in Debian's Chromium against the fake gateway and the mock bridge.
export default defineConfig({
  test: {
    include: ['test/**/*.browser.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 120_000,
    // One Chromium at a time within one run; CTest runs each file as an entry of its own, side by
    // side.
    fileParallelism: false,
    // Several runs share ui/: no results cache that they would write over each other.
    cache: false,
    expect: { poll: { timeout: 15_000, interval: 50 } },
  },
});
