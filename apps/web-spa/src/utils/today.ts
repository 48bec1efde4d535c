// The Today page's time base, selections and labels: pure functions of the
// loaded rows and the current time, in the local time zone.  What is due
// and whom to suggest are rules of their own (dueRules), which the browser
// adapter applies too.

import type { Event, Interaction } from '../types'
import { DAY_MS } from './dueRules'
import { parseStoredTime } from './storedTime'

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

export function upcomingEvents(events: readonly Event[], base: TimeBase): Event[] {
  return events.filter((e) => parseStoredTime(e.start_at) < base.windowEnd)
}

export function recentInteractions(rows: readonly Interaction[], base: TimeBase): Interaction[] {
  return rows.filter((i) => parseStoredTime(i.occurred_at) >= base.weekStart).slice(0, 10)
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
