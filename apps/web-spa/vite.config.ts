import { defineConfig, type Plugin } from 'vite'
import { configDefaults } from 'vitest/config'
import { apiBase, appVersion, defaultServerUrl, legacyServerUrl, originOf } from './build-settings'
import { workerFiles } from './sw-files'

// The content security policy of the built page: only the app's own scripts,
// styles and fonts; images from the app, the data folder's "files" scheme and
// data/blob addresses (stored avatars arrive as data URLs); requests only to
// the app itself, its data folder's files and the cloud service.  A browser
// build with its own REST base may also reach that origin, for requests and
// for the media files it serves.  The development server
// needs inline scripts for hot reload, so the policy is added to builds only.
function contentSecurityPolicy(): Plugin {
  const service = originOf(defaultServerUrl)
  const api = apiBase ? originOf(apiBase) : ''
  const apiSource = api && api !== service ? ' ' + api : ''
  const policy = [
    "default-src 'self'",
    "script-src 'self'",
    // The program fills in a fresh nonce per load for the code editor's
    // style element; unfilled, the placeholder is no valid nonce.
    "style-src 'self' 'nonce-%TANDREL_STYLE_NONCE%'",
    "font-src 'self'",
    `img-src 'self' files: data: blob:${api ? ' ' + api : ''}`,
    `connect-src 'self' files:${service ? ' ' + service : ''}${apiSource}`,
    "media-src 'self' blob:",
    "object-src 'none'",
    "frame-src 'none'",
    "base-uri 'self'",
    "form-action 'self'",
  ].join('; ')
  return {
    name: 'tandrel-csp',
    apply: 'build',
    transformIndexHtml(html) {
      return html.replace(
        '<meta charset="UTF-8" />',
        `<meta charset="UTF-8" />\n    <meta http-equiv="Content-Security-Policy" content="${policy}" />\n    <meta name="tandrel-style-nonce" content="%TANDREL_STYLE_NONCE%" />`,
      )
    },
  }
}

// The test files that redefine a property of the window itself.
const ownProcessTests = ['tests/components/startupProblem.test.tsx']

export default defineConfig({
  base: '/',
  plugins: [contentSecurityPolicy(), workerFiles()],
  define: {
    __TANDREL_DEFAULT_SERVER_URL__: JSON.stringify(defaultServerUrl),
    __TANDREL_LEGACY_SERVER_URL__: JSON.stringify(legacyServerUrl),
    __TANDREL_VERSION__: JSON.stringify(appVersion),
    __TANDREL_API_BASE__: JSON.stringify(apiBase),
  },
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Assets live under /spa/ with absolute addresses, so a reload on a deep
    // route such as /contacts/abc/edit still finds them.
    assetsDir: 'spa',
    sourcemap: false,
    target: 'es2022',
    chunkSizeWarningLimit: 1500,
    rollupOptions: {
      onwarn(warning, warn) {
        // Libraries mark their modules "use client"; meaningless in a single-page build.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return
        warn(warning)
      },
    },
  },
  server: { port: 5181, strictPort: true },
  test: {
    environment: 'jsdom',
    setupFiles: ['./tests/setup.ts'],
    css: false,
    restoreMocks: true,
    testTimeout: 20000,
    // A worker for every processor: the main process mostly waits (the
    // default keeps one processor for it, which leaves half of a
    // two-processor machine idle).
    maxWorkers: '100%',
    projects: [
      // Each file in a fresh context of its own (its own window, document
      // and modules) inside a worker that lives on: a process and a jsdom
      // load per file took three times the processor time of the tests.
      {
        extends: true,
        test: {
          name: 'page',
          pool: 'vmForks',
          include: ['tests/**/*.test.{ts,tsx}'],
          exclude: [...configDefaults.exclude, ...ownProcessTests],
        },
      },
      // A file that redefines what the window itself holds (its location)
      // needs a process of its own, whose globals are the window's copies.
      { extends: true, test: { name: 'own process', pool: 'forks', include: ownProcessTests } },
    ],
  },
})
