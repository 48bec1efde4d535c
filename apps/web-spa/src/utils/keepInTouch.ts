// Keep-in-touch display: a contact's effective cadence and the days until
// the next contact is due.  The backend plans its reminder by the same rule.

import { parseStoredTime } from './storedTime'

const DAY_MS = 86_400_000

const DEFAULT_CADENCE: Record<string, number> = { high: 30, medium: 90 }

/** An override above 0 wins; else "high" 30, "medium" 90, anything else none. */
export function effectiveCadenceDays(importance: string | null | undefined, overrideDays?: number | null): number | null {
  if (typeof overrideDays === 'number' && Number.isFinite(overrideDays) && overrideDays > 0) return overrideDays
  if (typeof importance === 'string' && Object.hasOwn(DEFAULT_CADENCE, importance)) return DEFAULT_CADENCE[importance]
  return null
}

/** "每 7 天", "每 2 个月", "每 1.1 年". */
export function cadenceLabel(days: number): string {
  if (days < 30) return `每 ${days} 天`
  if (days < 365) return `每 ${Math.floor(days / 30 + 0.5)} 个月`
  return `每 ${(Math.round((days / 365) * 10) / 10).toFixed(1)} 年`
}

export interface NextReminder {
  /** Whole days until due (0: within 24 h; negative: overdue), or null. */
  days: number | null
  hasCadence: boolean
}

export function nextReminderIn(
  lastInteractionIso: string | null | undefined,
  importance: string | null | undefined,
  overrideDays?: number | null,
  now: Date | number = Date.now(),
): NextReminder {
  const cadence = effectiveCadenceDays(importance, overrideDays)
  if (cadence === null) return { days: null, hasCadence: false }
  const last = parseStoredTime(lastInteractionIso)
  if (Number.isNaN(last)) return { days: null, hasCadence: true }
  const due = last + cadence * DAY_MS
  const nowMs = typeof now === 'number' ? now : now.getTime()
  return { days: Math.floor((due - nowMs) / DAY_MS), hasCadence: true }
}
