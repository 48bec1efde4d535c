// Start-up: fix the address, build the router, show the app, and ping the
// cloud service once per installation a little after start.

import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { createBrowserRouter } from 'react-router'
import App from './App'
import { buildRouterObjects, idlePrefetch } from './routes-config'
import { APP_VERSION } from './utils/config'
import { fireFirstLaunchPing } from './platform/installId'
import { startRedirect } from './platform/navigate'
import { installChineseValidity } from './utils/validityMessages'
import './styles/fonts'
import './styles/index.css'

const redirect = startRedirect(window.location)
if (redirect) window.history.replaceState(window.history.state, '', redirect)

installChineseValidity()

const router = createBrowserRouter(buildRouterObjects())

const root = document.getElementById('root')
if (!root) throw new Error('root element missing')

createRoot(root).render(
  <StrictMode>
    <App router={router} />
  </StrictMode>,
)

// The fetching ahead is loaded after the first page, as it runs after it.
void import('./platform/idlePrefetch').then((m) => m.prefetchWhenIdle(idlePrefetch))
// The shell's still caret is shown, drawn anew (platform/caretStill).
void import('./platform/caretStill').then((m) => m.redrawCaretWhenStill())

window.setTimeout(() => {
  void fireFirstLaunchPing(APP_VERSION)
}, 5000)
