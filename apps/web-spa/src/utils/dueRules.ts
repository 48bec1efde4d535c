// What is due and whom to suggest: the rules the Today page shows and the
// browser adapter applies where no backend answers them.  Pure functions
// of the rows and the time; they import only the adapter's types, so the
// adapter can import them without a loop.

import type { Action, Contact, DueActions } from '../types'
import { isOpenStatus } from './actionStatus'
import { nextReminderIn } from './keepInTouch'
import { parseStoredTime } from './storedTime'

export const DAY_MS = 86_400_000

/** Open actions due before `before` (overdue ones too), by priority then due time. */
function dueSorted(actions: readonly Action[], before: number) {
  return actions
    .map((a) => ({ a, due: parseStoredTime(a.due_at) }))
    .filter(({ a, due }) => isOpenStatus(a.status) && !Number.isNaN(due) && due < before)
    .sort((x, y) => (y.a.priority ?? 0) - (x.a.priority ?? 0) || x.due - y.due)
}

/** Open actions due before the window's end (overdue ones too), by priority then due time; the first 5. */
export function dueActions(actions: readonly Action[], base: { windowEnd: number }): Action[] {
  return dueSorted(actions, base.windowEnd)
    .slice(0, 5)
    .map(({ a }) => a)
}

/** The backend's answer of what is due, worked out over the given rows (where no backend answers it). */
export function dueSummary(actions: readonly Action[], before: number, now: number, limit: number): DueActions {
  const due = dueSorted(actions, before)
  return { items: due.slice(0, limit).map(({ a }) => a), total: due.length, overdue: due.filter((d) => d.due < now).length }
}

export function isOverdue(a: Pick<Action, 'due_at'>, now: number): boolean {
  return parseStoredTime(a.due_at) < now
}

/** A contact is suggested while its keep-in-touch time is less than 8 days away (a day count of 7 or less) or past. */
export const SUGGEST_WITHIN_MS = 8 * DAY_MS

/** Contacts due within 7 days or overdue, most overdue first (ties keep the loaded order); the first 5. */
export function suggestedContacts(contacts: readonly Contact[], now: number): Contact[] {
  return contacts
    .map((c) => ({ c, r: nextReminderIn(c.last_interaction_at, c.importance, c.keep_in_touch_cadence_days, now) }))
    .filter(({ r }) => r.hasCadence && r.days !== null && r.days <= 7)
    .sort((x, y) => (x.r.days as number) - (y.r.days as number))
    .slice(0, 5)
    .map(({ c }) => c)
}
