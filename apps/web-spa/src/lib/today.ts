// The Today page's selections and labels: pure functions of the loaded rows
// and the current time, in the local time zone.

import type { Action, Contact, DueActions, Event, Interaction, Project } from './adapter'
import { isOpenStatus } from './actionStatus'
import { nextReminderIn } from './keepInTouch'
import { parseStoredTime } from './storedTime'

export const DAY_MS = 86_400_000
const HOUR_MS = 3_600_000

export interface TimeBase {
  now: number
  /** Today's local midnight. */
  baseDay: number
  /** The end of the day after tomorrow. */
  windowEnd: number
  weekStart: number
}

export function localMidnight(ms: number): number {
  const d = new Date(ms)
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime()
}

export function timeBase(now: number): TimeBase {
  const baseDay = localMidnight(now)
  return { now, baseDay, windowEnd: baseDay + 3 * DAY_MS, weekStart: baseDay - 7 * DAY_MS }
}

/** Open actions due before `before` (overdue ones too), by priority then due time. */
function dueSorted(actions: readonly Action[], before: number) {
  return actions
    .map((a) => ({ a, due: parseStoredTime(a.due_at) }))
    .filter(({ a, due }) => isOpenStatus(a.status) && !Number.isNaN(due) && due < before)
    .sort((x, y) => (y.a.priority ?? 0) - (x.a.priority ?? 0) || x.due - y.due)
}

/** Open actions due before the window's end (overdue ones too), by priority then due time; the first 5. */
export function dueActions(actions: readonly Action[], base: TimeBase): Action[] {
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

export function upcomingEvents(events: readonly Event[], base: TimeBase): Event[] {
  return events.filter((e) => parseStoredTime(e.start_at) < base.windowEnd)
}

export function recentInteractions(rows: readonly Interaction[], base: TimeBase): Interaction[] {
  return rows.filter((i) => parseStoredTime(i.occurred_at) >= base.weekStart).slice(0, 10)
}

export function activeProjects(rows: readonly Project[]): Project[] {
  return rows.filter((p) => !p.completed_at)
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

const two = (n: number) => String(n).padStart(2, '0')

export function clockText(ms: number): string {
  const d = new Date(ms)
  return `${two(d.getHours())}:${two(d.getMinutes())}`
}

// Formats are made per call: a formatter keeps the zone of its making.
const zh = (ms: number, opts: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat('zh-CN', opts).format(ms)

/** "12/3". */
export function monthDay(ms: number): string {
  return zh(ms, { month: 'numeric', day: 'numeric' })
}

/** "2026年12月13日星期日". */
export function longDate(ms: number): string {
  return zh(ms, { year: 'numeric', month: 'long', day: 'numeric', weekday: 'long' })
}

/** Whole calendar days from the base day to the day of ms. */
function dayOffset(ms: number, base: TimeBase): number {
  return Math.round((localMidnight(ms) - base.baseDay) / DAY_MS)
}

/** The label at the right end of an action row. */
export function dueLabel(dueAt: string | null | undefined, base: TimeBase): string {
  const due = parseStoredTime(dueAt)
  if (Number.isNaN(due)) return ''
  const ms = due - base.now
  const hours = Math.round(ms / HOUR_MS)
  if (ms < 0) {
    if (hours < -23) return `已过期 ${Math.abs(Math.round(ms / DAY_MS))} 天`
    return `已过期 ${Math.abs(hours)} 小时`
  }
  switch (dayOffset(due, base)) {
    case 0:
      return hours <= 1 ? '1 小时内' : `${hours} 小时后`
    case 1:
      return `明天 ${clockText(due)}`
    case 2:
      return `后天 ${clockText(due)}`
    default:
      return monthDay(due)
  }
}

/** "今天 23:30", "后天 00:30", "周五 09:00". */
export function eventDayLabel(startAt: string, base: TimeBase): string {
  const start = parseStoredTime(startAt)
  if (Number.isNaN(start)) return ''
  const names = ['今天', '明天', '后天']
  const off = dayOffset(start, base)
  const day = off >= 0 && off <= 2 ? names[off] : zh(start, { weekday: 'short' })
  return `${day} ${clockText(start)}`
}

/** "上次 …": the time since the last interaction. */
export function sinceLabel(lastIso: string | null | undefined, now: number): string {
  const last = parseStoredTime(lastIso)
  if (Number.isNaN(last)) return '从未'
  const days = Math.max(0, Math.floor((now - last) / DAY_MS))
  if (days === 0) return '今天'
  if (days === 1) return '昨天'
  if (days < 30) return `${days} 天前`
  return `${Math.round(days / 30)} 个月前`
}
