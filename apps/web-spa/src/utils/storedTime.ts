// Stored times.  Rows written by this program carry ISO 8601 instants with a
// zone; rows converted from old databases carry "2024-05-01 10:00:00" with no
// zone, which are UTC.  The web view reads that bare form as local time, so
// every reader of stored times goes through here.

const BARE_UTC = /^(\d{4})-(\d{2})-(\d{2})[ ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?$/

/** Milliseconds since the epoch, or NaN when the text is not a time. */
export function parseStoredTime(text: string | null | undefined): number {
  if (typeof text !== 'string') return NaN
  const t = text.trim()
  if (t === '') return NaN
  const m = BARE_UTC.exec(t)
  if (m) {
    const [, y, mo, d, h, mi, s, frac] = m
    const ms = frac ? Math.floor(Number(`0.${frac}`) * 1000) : 0
    const month = Number(mo)
    const day = Number(d)
    const hour = Number(h)
    const minute = Number(mi)
    const second = s ? Number(s) : 0
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return NaN
    const value = Date.UTC(Number(y), month - 1, day, hour, minute, second, ms)
    // Reject days past the month's end (Date.UTC would roll them over).
    if (new Date(value).getUTCDate() !== day) return NaN
    return value
  }
  return Date.parse(t)
}

/** The stored time as a Date, or null when it cannot be read. */
export function storedDate(text: string | null | undefined): Date | null {
  const ms = parseStoredTime(text)
  return Number.isNaN(ms) ? null : new Date(ms)
}
