// User data as HTML and as links.  HTML from user data is rendered only after
// DOMPurify has sanitised it; links in user text are accepted only for web
// addresses, mail and telephone, and open outside the app, or for in-app
// addresses other than the ones only the user's own choice may open.

import DOMPurify from 'dompurify'
import { inAppHref } from './inAppAddress'

const SAFE_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:']

/** The address when it is an absolute http, https, mailto or tel link, else null. */
export function safeExternalHref(raw: string | null | undefined): string | null {
  if (typeof raw !== 'string') return null
  const text = raw.trim()
  if (text === '') return null
  let url: URL
  try {
    url = new URL(text)
  } catch {
    return null
  }
  if (!SAFE_SCHEMES.includes(url.protocol)) return null
  if ((url.protocol === 'http:' || url.protocol === 'https:') && !url.hostname) return null
  return url.href
}

export { inAppHref }

let hooked = false

/** Sanitised HTML; links keep only safe addresses and open in a new, unrelated context. */
export function sanitizeHtml(html: string): string {
  if (!hooked) {
    hooked = true
    DOMPurify.addHook('afterSanitizeAttributes', (node) => {
      if (node.tagName === 'A') {
        const href = safeExternalHref(node.getAttribute('href'))
        const raw = node.getAttribute('href') ?? ''
        // In-app addresses: "/…" in the form history will hold, and "#/…"
        // of rendered entity links.
        const inApp = inAppHref(raw)
        const internal = inApp !== null || raw.startsWith('#/')
        if (!href && !internal) node.removeAttribute('href')
        else if (inApp !== null) node.setAttribute('href', inApp)
        else if (href) {
          node.setAttribute('href', href)
          node.setAttribute('target', '_blank')
          node.setAttribute('rel', 'noopener noreferrer')
        }
      }
    })
  }
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true } })
}
