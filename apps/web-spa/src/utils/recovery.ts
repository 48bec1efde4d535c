// Recovery copies: unsaved input the program kept at an end it could not ask
// about (platform/flush hands them over), and how the page takes them back.

/** The recovery-copy keys of Markdown files being edited start so. */
export const MD_RECOVERY_PREFIX = 'md:'
/** The recovery-copy key of a Markdown file being edited. */
export const mdRecoveryKey = (path: string) => `${MD_RECOVERY_PREFIX}${path}`
/** The recovery-copy key of a form at an address. */
export const formRecoveryKey = (address: string) => `form:${address}`
/** The recovery-copy keys of notes' edits start so. */
export const NOTE_RECOVERY_PREFIX = 'note:'
/** The recovery-copy key of a note's edits not yet confirmed stored. */
export const noteRecoveryKey = (id: string) => `${NOTE_RECOVERY_PREFIX}${id}`
/** The recovery-copy key of the line typed in quick capture. */
export const QUICK_CAPTURE_RECOVERY_KEY = 'quick:capture'

/** When a copy was kept, in local time: "2026/12/14 15:02". */
export function keptAt(savedAt: string): string {
  const d = new Date(savedAt)
  return Number.isNaN(d.getTime())
    ? savedAt
    : `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`
}

/** "发现未保存的修改（2026/12/14 15:02），恢复吗？" with the copy's time in local time. */
export function recoveryQuestion(savedAt: string): string {
  return `发现未保存的修改（${keptAt(savedAt)}），恢复吗？`
}

/** The file a Markdown file's recovery key names, or null for another kind of key. */
export function mdPathOfRecoveryKey(key: string): string | null {
  return key.startsWith(MD_RECOVERY_PREFIX) ? key.slice(MD_RECOVERY_PREFIX.length) : null
}

/** The note a note's recovery key names, or null for another kind of key. */
export function noteIdOfRecoveryKey(key: string): string | null {
  return key.startsWith(NOTE_RECOVERY_PREFIX) && key.length > NOTE_RECOVERY_PREFIX.length ? key.slice(NOTE_RECOVERY_PREFIX.length) : null
}

/**
 * What was typed: the members of `now` whose value differs from the one the
 * form was filled with (`base`), or null when none does.  A copy of these
 * alone, put over the record as it is when the form opens again, never
 * brings back a value that changed elsewhere meanwhile.
 */
export function typedChanges<T extends object>(base: T, now: T): Partial<T> | null {
  const out: Record<string, unknown> = {}
  const before = base as Record<string, unknown>
  for (const [k, v] of Object.entries(now as Record<string, unknown>)) {
    if (JSON.stringify(v) !== JSON.stringify(before[k])) out[k] = v
  }
  return Object.keys(out).length > 0 ? (out as Partial<T>) : null
}
