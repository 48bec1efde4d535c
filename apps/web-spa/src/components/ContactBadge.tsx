// A contact's avatar and name in one chip.

import { avatarUrlFor } from '../utils/avatarUrl'
import { Avatar, contactAvatarName, usePictureBase } from './Avatar'
import { clipText } from '../utils/clipText'

export interface ContactBadgeRecord {
  id?: string
  nickname?: string | null
  name?: string | null
  avatar_storage_key?: string | null
  avatar_mime?: string | null
}

export interface ContactBadgeProps {
  contact: string | ContactBadgeRecord | null | undefined
  compact?: boolean
  avatarUrl?: string | null
}

/** The trimmed text, or the record's nickname when it has one (even blank), else its name. */
export function badgeName(contact: ContactBadgeProps['contact']): string {
  if (contact === null || contact === undefined) return ''
  if (typeof contact === 'string') return clipText(contact.trim())
  const raw = typeof contact.nickname === 'string' ? contact.nickname : (contact.name ?? '')
  return clipText(raw.trim())
}

export function ContactBadge({ contact, compact = false, avatarUrl }: ContactBadgeProps) {
  const baseUrl = usePictureBase()
  const name = badgeName(contact)
  if (name === '') return null
  const src =
    avatarUrl ??
    (contact && typeof contact === 'object' && contact.avatar_storage_key ? avatarUrlFor(contact, { baseUrl }) : null)
  return (
    <span
      className="contact-badge"
      style={compact ? { padding: '1px 6px', fontSize: 'var(--text-xs)' } : undefined}
      title={name}
    >
      <Avatar src={src} name={typeof contact === 'object' && contact ? contactAvatarName(contact) : name} size={compact ? 18 : 22} />
      <span className="contact-badge__name">{name}</span>
    </span>
  )
}

export default ContactBadge
