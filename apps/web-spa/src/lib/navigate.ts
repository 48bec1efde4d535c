// Navigation from outside the router (overlays, the start-up file, the error
// catcher, the sign-in): push the address, then tell the router through
// "popstate".  The document is never reloaded: inside the shell only
// embedded files exist.

export { safeReturnPath } from './backNavigation'

export function navigateOutside(to: string): void {
  window.history.pushState({}, '', to)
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
