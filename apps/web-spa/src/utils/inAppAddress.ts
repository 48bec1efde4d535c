// In-app addresses that come from outside the program's own code (a link in
// a note, a "from" parameter of the address): read once by the URL parser,
// exactly as the browser's history will read them ("%2e%2e" is "..", "/./"
// goes, escapes stay escapes), and every decision is made on that form and
// only that form is followed.  Deciding on the raw text and then handing it
// to history.pushState would let the two readings differ.

import { matchRoutes, type RouteObject } from 'react-router'

// The origin the page is served from inside the shell; only the path part
// is ever kept, so the base decides nothing but how the path is read.
const BASE = 'tandrel://localhost/'
/** Longer addresses are refused whole rather than cut. */
export const MAX_IN_APP_ADDRESS = 4096

// Control characters (C0 and DEL): the parser drops tabs and line breaks,
// so "/\t/evil.example" would become "//evil.example".
// eslint-disable-next-line no-control-regex
const CONTROL_CHARS = /[\u0000-\u001f\u007f]/

/**
 * The address as the page's history would hold it: path, query and
 * fragment, normalised by the URL parser; null for anything that is not a
 * path of this page ("//host", a backslash, a scheme, control characters,
 * a relative path, an overlong text).
 */
export function normaliseInAppAddress(raw: unknown): string | null {
  if (typeof raw !== 'string' || raw.length === 0 || raw.length > MAX_IN_APP_ADDRESS) return null
  if (!raw.startsWith('/') || raw.startsWith('//') || raw.includes('\\') || CONTROL_CHARS.test(raw)) return null
  let url: URL
  try {
    url = new URL(raw, BASE)
  } catch {
    return null
  }
  const base = new URL(BASE)
  if (url.protocol !== base.protocol || url.host !== base.host) return null
  // "/.//host" reads as the path "//host": a path of this page never starts so.
  if (!url.pathname.startsWith('/') || url.pathname.startsWith('//')) return null
  // A broken escape ("%", "%e") names no page; the router would guess.
  try {
    decodeURIComponent(url.pathname)
  } catch {
    return null
  }
  const out = url.pathname + url.search + url.hash
  return out.length > MAX_IN_APP_ADDRESS ? null : out
}

/** The route of `table` the router would show for a normalised address, or null. */
export function routeOf(table: RouteObject[], address: string): string | null {
  const pathname = address.replace(/[?#].*$/s, '')
  const m = matchRoutes(table, pathname)
  const last = m?.[m.length - 1]
  return last?.route.path ?? null
}

// The Markdown file editor never takes a file from its address (the file
// is the user's own choice, held in memory), and a link in content does not
// even open it empty.
const USER_CHOICE_ONLY = [{ path: '/md-editor' }]

/**
 * The in-app address a link inside content may open, normalised by the URL
 * parser as history will hold it ("/%2e%2e/md-editor" is "/md-editor"):
 * a path of this page that the router does not match (case, escapes and
 * trailing slashes included) to a page only the user's own choice may
 * open; else null.  The caller follows the returned form, never the raw one.
 */
export function inAppHref(raw: string | null | undefined): string | null {
  const to = normaliseInAppAddress(raw)
  if (to === null) return null
  if (routeOf(USER_CHOICE_ONLY, to) !== null) return null
  return to
}
