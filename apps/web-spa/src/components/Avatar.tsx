// A round picture, or the name's initials on a colour derived from the name
// when there is no picture or it fails to load.

import { useState } from 'react'
import { nameHash } from '../utils/contactColor'

export interface AvatarProps {
  src?: string | null
  name: string
  size?: number
  title?: string
}

/** The first two characters (whole code points) of the trimmed name, upper-cased; "?" when empty. */
export function avatarInitials(name: string): string {
  const t = (name ?? '').trim()
  if (t === '') return '?'
  return Array.from(t).slice(0, 2).join('').toUpperCase()
}

export function avatarHue(name: string): number {
  return Math.abs(nameHash(name ?? '')) % 360
}

export function Avatar({ src, name, size = 40, title }: AvatarProps) {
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
        fontSize: Math.max(10, Math.round(size * 0.4)),
        background: `hsl(${avatarHue(name)}, 55%, 45%)`,
        color: '#fff',
        fontWeight: 600,
      }}
    >
      {showPicture ? (
        <img src={src!} alt={name} onError={() => setFailedSrc(src!)} onLoad={() => setFailedSrc(null)} />
      ) : (
        <span aria-hidden="true">{avatarInitials(name)}</span>
      )}
    </span>
  )
}

export default Avatar
