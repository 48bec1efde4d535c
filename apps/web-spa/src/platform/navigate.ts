// Navigation from outside the pages (overlays, the start-up file, a file
// from a second launch, the error catcher, the sign-in).  It goes through the router
// once the routed content has registered its navigate function, so a page's
// leave guard (`useBlocker`) sees it like any in-app link.  Before that (or
// with no router at all) the address is pushed and the router told through
// "popstate".  The document is never reloaded: inside the shell only
// embedded files exist.

export { safeReturnPath } from '../utils/backNavigation'

type OutsideNavigator = (to: string, state?: unknown) => void

let routerNavigate: OutsideNavigator | null = null

/** Registers the router's navigate function; the returned function undoes it. */
export function setOutsideNavigator(fn: OutsideNavigator): () => void {
  routerNavigate = fn
  return () => {
    if (routerNavigate === fn) routerNavigate = null
  }
}

export function navigateOutside(to: string, state?: unknown): void {
  if (routerNavigate) {
    routerNavigate(to, state)
    return
  }
  window.history.pushState({ usr: state }, '', to)
  window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }))
}

/**
 * Start-up: the address to replace "/" with, or null to keep the path.  There
 * is no page at "/", in the shell or in a browser, so it always becomes the
 * today page.
 */
export function startRedirect(loc: { pathname: string }): string | null {
  return loc.pathname === '/' ? '/today' : null
}
