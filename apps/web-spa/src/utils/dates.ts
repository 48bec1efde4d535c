// Dates of the calendar, event and action pages, all in the machine's local
// time zone and written by hand in the zh forms (no Intl: the test runner's
// ICU and the web view's may format differently).  The clock is always an
// argument, never read here.

const WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六']

export function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n)
}

/** An instant from backend text, or null when it does not parse. */
export function parseInstant(text: string | null | undefined): Date | null {
  if (!text) return null
  const d = new Date(text)
  return Number.isNaN(d.getTime()) ? null : d
}

/** First day of the month `offset` months from `now`, 00:00:00.000 local time. */
export function getMonthStart(now: Date, offset = 0): Date {
  return new Date(now.getFullYear(), now.getMonth() + offset, 1, 0, 0, 0, 0)
}

/** Last day of that month, 23:59:59.999 local time. */
export function getMonthEnd(now: Date, offset = 0): Date {
  return new Date(now.getFullYear(), now.getMonth() + offset + 1, 0, 23, 59, 59, 999)
}

/** Local midnight of the day of `d`, moved by `days` days. */
export function startOfDay(d: Date, days = 0): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days, 0, 0, 0, 0)
}

/** The local calendar date "YYYY-MM-DD". */
export function dayKey(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`
}

export interface DayGroup<T> {
  day: string
  items: T[]
}

/**
 * The last instant an item covers: its end when that is after its start
 * (an end at midnight does not reach into the day it opens), else its start.
 */
function lastCovered(start: Date, end: Date | null): Date {
  return end && end.getTime() > start.getTime() ? new Date(end.getTime() - 1) : start
}

/**
 * Items under the local date of their start, days ascending, each day
 * earliest first; items whose start does not parse are left out.  With
 * `month` (its first day), an item is listed under every day of that month
 * it covers, from its start to its end, and days outside it are dropped.
 */
export function groupByDay<T extends { start_at: string; end_at?: string | null }>(items: readonly T[], month?: Date): DayGroup<T>[] {
  const byDay = new Map<string, { at: number; item: T }[]>()
  const put = (key: string, at: number, item: T) => {
    let list = byDay.get(key)
    if (!list) byDay.set(key, (list = []))
    list.push({ at, item })
  }
  const first = month ? startOfDay(month) : null
  const next = month ? new Date(month.getFullYear(), month.getMonth() + 1, 1) : null
  for (const item of items) {
    const at = parseInstant(item.start_at)
    if (!at) continue
    if (!first || !next) {
      put(dayKey(at), at.getTime(), item)
      continue
    }
    const last = lastCovered(at, parseInstant(item.end_at))
    // Walk the covered days that fall in the month, by local date so a
    // daylight-saving day counts once.
    for (let day = startOfDay(at < first ? first : at); day <= last && day < next; day = startOfDay(day, 1)) {
      put(dayKey(day), at.getTime(), item)
    }
  }
  return [...byDay.keys()].sort().map((day) => ({
    day,
    items: byDay.get(day)!.sort((a, b) => a.at - b.at).map((x) => x.item),
  }))
}

/** A local date-time field value "YYYY-MM-DDTHH:MM". */
export function formatLocal(d: Date): string {
  return `${dayKey(d)}T${pad2(d.getHours())}:${pad2(d.getMinutes())}`
}

/** Backend text as a local field value; "" when empty or unparseable. */
export function toLocalInput(text: string | null | undefined): string {
  const d = parseInstant(text)
  return d ? formatLocal(d) : ''
}

const LOCAL_FIELD = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/

/** A local field value as an instant, or null when it is not one. */
export function parseLocalInput(value: string | null | undefined): Date | null {
  const m = LOCAL_FIELD.exec(value ?? '')
  if (!m) return null
  const [y, mo, d, h, mi, s] = [m[1], m[2], m[3], m[4], m[5], m[6] ?? '0'].map(Number)
  const out = new Date(y, mo - 1, d, h, mi, s, 0)
  // Reject dates that roll over (2026-02-30) rather than move them.
  if (out.getFullYear() !== y || out.getMonth() !== mo - 1 || out.getDate() !== d) return null
  return out
}

/** A local field value as the UTC text sent to the backend, or null. */
export function localInputToIso(value: string | null | undefined): string | null {
  const d = parseLocalInput(value)
  return d ? d.toISOString() : null
}

/**
 * The end field after the start changed: start + 1 hour when the end is
 * empty, unparseable or not later than the start; else the end unchanged.
 * A start that does not parse leaves the end alone.
 */
export function endAfterStart(start: string, end: string): string {
  const s = parseLocalInput(start)
  if (!s) return end
  const e = parseLocalInput(end)
  if (e && e.getTime() > s.getTime()) return end
  return formatLocal(new Date(s.getTime() + 60 * 60 * 1000))
}

// ---- the zh forms -------------------------------------------------------

/** "2026年12月" */
export function formatMonthTitle(d: Date): string {
  return `${d.getFullYear()}年${d.getMonth() + 1}月`
}

/** "12/5" */
export function formatMonthDay(d: Date): string {
  return `${d.getMonth() + 1}/${d.getDate()}`
}

/** "12/5周六" */
export function formatDayHeading(d: Date): string {
  return `${formatMonthDay(d)}${WEEKDAYS[d.getDay()]}`
}

/** "09:30" */
export function formatTime(d: Date): string {
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`
}

/**
 * An event's time on its calendar row: "09:30"; "09:30 – 10:30" within a
 * day; "22:00 – 次日 02:00" ending the next day; "1/31 20:00 – 2/2 18:00"
 * over more days, with the years when they differ.  An end that is not
 * after the start is left out, so the range never runs backwards.
 */
export function eventTimeRange(start: Date, end: Date | null): string {
  if (!end || end.getTime() <= start.getTime()) return formatTime(start)
  const startDay = startOfDay(start)
  if (dayKey(end) === dayKey(start)) return `${formatTime(start)} – ${formatTime(end)}`
  if (dayKey(end) === dayKey(startOfDay(startDay, 1))) return `${formatTime(start)} – 次日 ${formatTime(end)}`
  const date = (d: Date) => (start.getFullYear() === end.getFullYear() ? formatMonthDay(d) : `${d.getFullYear()}/${formatMonthDay(d)}`)
  return `${date(start)} ${formatTime(start)} – ${date(end)} ${formatTime(end)}`
}

/** "2026/12/5 14:30": the date in the zh order and the time without seconds, whatever the system locale. */
export function formatDateTime(d: Date): string {
  return `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ${formatTime(d)}`
}

/** Backend text in the default date-and-time form; the text itself when it does not parse. */
export function formatDateTimeText(text: string): string {
  const d = parseInstant(text)
  return d ? formatDateTime(d) : text
}

/** The day heading of a "YYYY-MM-DD" key. */
export function dayHeadingOfKey(key: string): string {
  const [y, m, d] = key.split('-').map(Number)
  return formatDayHeading(new Date(y, m - 1, d))
}

// ---- due labels of actions ---------------------------------------------

export type DueTone = 'overdue' | 'today' | 'muted'

export interface DueLabel {
  text: string
  tone: DueTone
  /** Style class of the row, or null. */
  rowClass: string | null
}

/**
 * Label of a due time: before today on an open action "12/5 已过期";
 * before today on a done one "12/5", muted; today "今天 09:30"; tomorrow
 * "明天 09:30", muted; later "12/5", muted.  No due time: null.
 */
export function dueLabel(dueAt: string | null | undefined, done: boolean, now: Date): DueLabel | null {
  const due = parseInstant(dueAt)
  if (!due) return null
  const today = startOfDay(now).getTime()
  const tomorrow = startOfDay(now, 1).getTime()
  const dayAfter = startOfDay(now, 2).getTime()
  const t = due.getTime()
  if (t < today) {
    return done
      ? { text: formatMonthDay(due), tone: 'muted', rowClass: null }
      : { text: `${formatMonthDay(due)} 已过期`, tone: 'overdue', rowClass: 'row-card--overdue' }
  }
  if (t < tomorrow) return { text: `今天 ${formatTime(due)}`, tone: 'today', rowClass: 'row-card--today' }
  if (t < dayAfter) return { text: `明天 ${formatTime(due)}`, tone: 'muted', rowClass: null }
  return { text: formatMonthDay(due), tone: 'muted', rowClass: null }
}
