// The address under which the shell's "files" scheme serves a stored avatar.

export interface AvatarRecord {
  avatar_storage_key?: string | null
}

/** Base 36 of |hash| of the key; changes with every new upload's key. */
function versionTag(key: string): string {
  let h = 0
  for (let i = 0; i < key.length; i++) h = ((h << 5) - h + key.charCodeAt(i)) | 0
  return Math.abs(h).toString(36)
}

export function avatarUrlFor(record: AvatarRecord | null | undefined, opts: { baseUrl?: string } = {}): string | null {
  const key = record?.avatar_storage_key
  if (!key) return null
  const base = (opts.baseUrl ?? '').replace(/\/+$/, '')
  return `${base}/files/${key}?v=${versionTag(key)}`
}
