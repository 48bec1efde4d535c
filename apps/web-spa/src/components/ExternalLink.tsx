import type { ReactNode } from 'react'
import { safeExternalHref } from '../utils/safeHtml'

/**
 * A link from user data (a contact's web page, e-mail or phone).  Only http,
 * https, mailto and tel addresses become links, and they open outside the
 * app; anything else is shown as plain text.
 */
export function ExternalLink({ href, children }: { href: string | null | undefined; children?: ReactNode }) {
  const safe = safeExternalHref(href)
  const content = children ?? href ?? ''
  if (!safe) return <span>{content}</span>
  return (
    <a href={safe} target="_blank" rel="noopener noreferrer">
      {content}
    </a>
  )
}
