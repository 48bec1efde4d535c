// Where browser mode's sign-in sends the page: the public pages that need no
// sign-in, the sign-in address that brings the user back, and the leaving of
// a page whose sign-in the service refused.

import { inAppHref } from '../../utils/inAppAddress'
import { navigateOutside } from '../../platform/navigate'
import { endSignIn, loadSession } from './storage'

const PUBLIC_PATHS = ['/login', '/forgot-password', '/reset-password']

/** The sign-in pages and anything below them. */
export function isPublicPath(pathname: string): boolean {
  return PUBLIC_PATHS.some((p) => pathname === p || pathname.startsWith(p + '/'))
}

/** The sign-in page with the current address to come back to. */
export function loginAddress(pathname: string, search: string): string {
  return '/login?next=' + encodeURIComponent(pathname + search)
}

/** Where a successful sign-in leads: "next" when content could open it as a link, else the today page. */
export function signInTarget(next: string | null): string {
  return inAppHref(next) ?? '/today'
}

/**
 * The service answered 401: the sign-in ends, and a framed page moves to the
 * sign-in page.  A public page stays,
 * so a reset form keeps what the user typed.
 */
export function signInRefused(): void {
  // Only the answer that ends a sign-in moves the page: requests refused
  // together lead to the sign-in page once.
  const hadSignIn = loadSession() !== null
  endSignIn()
  const { pathname, search } = window.location
  if (hadSignIn && !isPublicPath(pathname)) navigateOutside(loginAddress(pathname, search))
}
