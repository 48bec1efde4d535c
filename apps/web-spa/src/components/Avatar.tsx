// A round picture, or the name's initials on a colour derived from the name
// when there is no picture or it fails to load; and a contact's avatar, drawn
// by one rule on every page that shows the contact.

import { useState } from 'react'
import { useAdapterIfAny } from '../lib/adapter'
import { avatarUrlFor } from '../utils/avatarUrl'
import { clipText } from '../utils/clipText'
import { nameHash } from '../utils/contactColor'

export interface AvatarProps {
  src?: string | null
  name: string
  size?: number
  title?: string
}

const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' })

/**
 * The first two characters (or `count`) of the trimmed name as a reader
 * sees them (an emoji family, a flag or a letter with its accent is one),
 * upper-cased, without a space left at the end; "?" when empty.
 */
export function avatarInitials(name: string, count = 2): string {
  const t = (name ?? '').trim()
  if (t === '') return '?'
  const first: string[] = []
  for (const { segment } of graphemes.segment(t)) {
    first.push(segment)
    if (first.length === count) break
  }
  return first.join('').trimEnd().toUpperCase()
}

export function avatarHue(name: string): number {
  return Math.abs(nameHash(name ?? '')) % 360
}

/** Below this size a circle holds one initial: two would be cramped against its edge. */
export const ONE_INITIAL_BELOW = 28

export function Avatar({ src, name, size = 40, title }: AvatarProps) {
  const one = size < ONE_INITIAL_BELOW
  // Remembers which src failed, so a new src starts afresh.
  const [failedSrc, setFailedSrc] = useState<string | null>(null)
  const showPicture = Boolean(src) && failedSrc !== src
  return (
    <span
      className="avatar"
      title={title ?? name}
      style={{
        width: size,
        height: size,
        fontSize: one ? Math.max(9, Math.round(size * 0.5)) : Math.max(10, Math.round(size * 0.4)),
        background: `hsl(${avatarHue(name)}, 55%, 45%)`,
        color: '#fff',
        fontWeight: 600,
      }}
    >
      {showPicture ? (
        <img src={src!} alt={name} onError={() => setFailedSrc(src!)} onLoad={() => setFailedSrc(null)} />
      ) : (
        <span aria-hidden="true">{avatarInitials(name, one ? 1 : 2)}</span>
      )}
    </span>
  )
}

/** What a contact's avatar is drawn from. */
export interface AvatarContact {
  nickname?: string | null
  name?: string | null
  avatar_storage_key?: string | null
}

/** The name a contact's avatar takes its initials and colour from: the shown name, the nickname, else the name. */
export function contactAvatarName(c: AvatarContact): string {
  return clipText(c.nickname || c.name || '?')
}

/** The adapter's picture base address; empty outside an adapter (a part alone in a test). */
export function usePictureBase(): string {
  return useAdapterIfAny()?.baseUrl ?? ''
}

/** A contact's avatar: its stored picture, else its name's initials on its colour, the same wherever it shows. */
export function ContactAvatar({ contact, size }: { contact: AvatarContact; size?: number }) {
  const baseUrl = usePictureBase()
  return <Avatar src={avatarUrlFor(contact, { baseUrl })} name={contactAvatarName(contact)} size={size} />
}

export default Avatar
