// Back links of detail pages: where "← …" leads and what it says, from the
// page's "from" query parameter.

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

// Control characters (C0 and DEL): browsers drop tabs and line breaks from
// addresses, so "/\t/evil.example" would become "//evil.example".
// eslint-disable-next-line no-control-regex
const CONTROL_CHARS = /[\u0000-\u001f\u007f]/

/**
 * True for a path of this page: it starts with "/" but not "//" or "/\",
 * which a browser would read as another host, and holds no control character.
 */
export function isSafeFrom(from: string | null | undefined): from is string {
  return (
    typeof from === 'string' &&
    from.startsWith('/') &&
    !from.startsWith('//') &&
    !from.startsWith('/\\') &&
    !CONTROL_CHARS.test(from)
  )
}

/** Where "go back to from" leads: a safe "from", else the fallback. */
export function safeReturnPath(from: string | null | undefined, fallback: string): string {
  return isSafeFrom(from) ? from : fallback
}

export function backTarget(from: string | null | undefined, fallback: string): BackTarget {
  if (!isSafeFrom(from)) return { to: fallback, label: '← 返回' }
  for (const [path, label] of EXACT) if (from === path) return { to: path, label }
  for (const [prefix, label] of PREFIXES) if (from.startsWith(prefix)) return { to: from, label }
  return { to: from, label: '← 返回' }
}
