// Navigation from outside the router (overlays, the start-up file, the error
// catcher): push the address, then tell the router through "popstate".  The
// document is never reloaded: inside the shell only embedded files exist.

export function navigateOutside(to: string): void {
  window.history.pushState({}, '', to)
  window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }))
}

/** Start-up: the address to replace "/" with, or null to keep the path. */
export function startRedirect(loc: { protocol: string; hostname: string; pathname: string }): string | null {
  if (loc.pathname !== '/') return null
  const host = loc.hostname.toLowerCase()
  const ownScheme = loc.protocol === 'tandrel:'
  const local = host === 'localhost' || host.endsWith('.localhost') || host === '127.0.0.1'
  return ownScheme || local ? '/today' : null
}
