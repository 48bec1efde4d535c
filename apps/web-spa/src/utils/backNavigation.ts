// Back links of detail pages: where "← …" leads and what it says, from the
// page's "from" query parameter.

import type { RouteObject } from 'react-router'
import { normaliseInAppAddress, routeOf } from './inAppAddress'

export interface BackTarget {
  to: string
  label: string
}

const EXACT: [string, string][] = [
  ['/actions', '← 待办列表'],
  ['/calendar', '← 日历'],
  ['/contacts', '← 联系人列表'],
  ['/projects', '← 项目列表'],
  ['/archive', '← 归档'],
  ['/search', '← 搜索'],
]

const PREFIXES: [string, string][] = [
  ['/contacts/', '← 联系人'],
  ['/projects/', '← 项目'],
  ['/tags/', '← 标签'],
  ['/interactions/', '← 互动'],
  ['/actions/', '← 待办'],
  ['/events/', '← 日程'],
]

// Where a "from" may lead: the program's own list and detail pages.  Forms,
// the Markdown file editor and everything else are never a way back, so an
// address someone else wrote (a link in a pulled note) cannot make "← 返回"
// open them.
const RETURN_PAGES: RouteObject[] = [
  '/today',
  '/contacts',
  '/contacts/:id',
  '/calendar',
  '/events/:id',
  '/actions',
  '/actions/:id',
  '/projects',
  '/projects/:id',
  '/interactions/:id',
  '/notes',
  '/notes/:id',
  '/tags',
  '/tags/:id',
  '/search',
  '/archive',
  '/graph/:entityType/:entityId',
].map((path) => ({ path }))

// "/contacts/new" and the like are forms, whatever the pattern says.
const FORM_SEGMENT = /^\/[^/]+\/new\/?$/i

/**
 * The normalised form of "from" when it names one of the program's own list
 * or detail pages (read by the URL parser, as history will hold it), else
 * null.
 */
export function returnPath(from: string | null | undefined): string | null {
  const to = normaliseInAppAddress(from)
  if (to === null) return null
  // The router decides on the decoded path ("/contacts/%6Eew" shows the
  // form of "/contacts/new"), so the form test does too; the normaliser
  // has already refused a path whose escapes do not decode.
  const pathname = decodeURIComponent(to.replace(/[?#].*$/s, ''))
  if (FORM_SEGMENT.test(pathname) || routeOf(RETURN_PAGES, to) === null) return null
  return to
}

/** Where "go back to from" leads: the normalised safe "from", else the fallback. */
export function safeReturnPath(from: string | null | undefined, fallback: string): string {
  return returnPath(from) ?? fallback
}

export function backTarget(from: string | null | undefined, fallback: string): BackTarget {
  const to = returnPath(from)
  if (to === null) return { to: fallback, label: '← 返回' }
  // A list page keeps its own query (a search's words, a list's filter).
  const pathname = to.replace(/[?#].*$/s, '')
  for (const [path, label] of EXACT) if (pathname === path) return { to, label }
  for (const [prefix, label] of PREFIXES) if (to.startsWith(prefix)) return { to, label }
  return { to, label: '← 返回' }
}
