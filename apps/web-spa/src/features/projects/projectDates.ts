// Project start and due times are stored as the text of a local date-time
// field ("YYYY-MM-DDTHH:MM", no zone); older or synced rows may hold an ISO
// instant instead.  Both read as local time here.

import { formatDateTime, formatLocal, parseInstant } from '../../utils/dates'

const FIELD_FORM = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/

/** The stored text as a point in time (a field text reads as local time), or null. */
export function parseProjectTime(text: string | null | undefined): Date | null {
  return parseInstant(text)
}

/** "2026/12/5"; "" when the text names no time. */
export function formatProjectDate(text: string | null | undefined): string {
  const d = parseProjectTime(text)
  return d ? `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()}` : ''
}

/** "2026/12/5 14:30:00"; "" when the text names no time. */
export function formatProjectDateTime(text: string | null | undefined): string {
  const d = parseProjectTime(text)
  return d ? formatDateTime(d) : ''
}

/**
 * The value a local date-time field shows for stored text: the field form
 * unchanged, anything else that names a time converted to local time, else
 * empty.
 */
export function projectFieldValue(text: string | null | undefined): string {
  if (!text) return ''
  if (FIELD_FORM.test(text)) return text
  const d = parseProjectTime(text)
  return d ? formatLocal(d) : ''
}

/** True when both fields are set and the start lies after the due time. */
export function startAfterDue(start: string, due: string): boolean {
  const s = parseProjectTime(start)
  const d = parseProjectTime(due)
  return !!s && !!d && s.getTime() > d.getTime()
}
