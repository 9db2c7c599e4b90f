import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { artworkPlugin } from './artwork/plugin';
import { zhTWCharTablePlugin } from './scripts/zhTWCharTable';
import { zhTWWordTablePlugin } from './scripts/zhTWWordTable';

// The build takes the gateway host from the native build's settings (CMake passes it); the default
// is the same as CMake's, for the development server.
const gatewayHost = process.env.OXTAVEN_GATEWAY_HOST || 'api.oxtaven.com';
if (!/^[A-Za-z0-9.-]{1,253}$/.test(gatewayHost)) throw new Error('OXTAVEN_GATEWAY_HOST is not a host name');
// Test seams (the fake gateway's address) exist only in builds made with OXTAVEN_TEST_HOOKS.
const testHooks = process.env.OXTAVEN_UI_TEST_HOOKS === '1' || process.env.VITEST === 'true';

export default defineConfig({
  plugins: [react(), artworkPlugin(), zhTWCharTablePlugin(), zhTWWordTablePlugin()],
  define: {
    __OXTAVEN_GATEWAY_HOST__: JSON.stringify(gatewayHost),
    __OXTAVEN_TEST_HOOKS__: JSON.stringify(testHooks),
  },
  // The development server's origin is the one the native side allows in development builds.
  server: { host: 'localhost', port: 5173, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // WebKit supports module preloading natively; the polyfill would only add script bytes.
    modulePreload: { polyfill: false },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'artwork/**/*.test.ts', 'scripts/**/*.test.ts'],
    environment: 'node',
  },
});
