// Small rules of the interaction, tag, search and archive pages: the note
// title a search row shows, the date forms, the archive time and the tag
// statistics; and an event type's word.

import { pad2, parseInstant } from './dates'

const NOTE_TITLE_MAX = 40

// The event types the graph's quick create stores as codes: the stored text
// stays (other devices and older pages read it), pages show them in words.
const EVENT_TYPE_WORDS: Readonly<Record<string, string>> = { meeting: '会议', call: '通话', meal: '餐叙', event: '活动' }

/** An event's type in the pages' words: a stored code becomes its word, any other text stays. */
export function eventTypeWord(value: string | null | undefined): string {
  if (!value) return ''
  return Object.hasOwn(EVENT_TYPE_WORDS, value) ? EVENT_TYPE_WORDS[value] : value
}

/**
 * The type an event keeps when the user picks `chosen` (a word) in a form
 * opened on `stored`: the stored text when it reads as the word picked (a
 * code stays a code unless the user picked another type), else the word.
 */
export function chosenEventType(stored: string, chosen: string): string {
  return stored !== '' && eventTypeWord(stored) === chosen ? stored : chosen
}

/** Cut to n code points, never inside a surrogate pair. */
export function cutCodePoints(text: string, n: number): string {
  const points = Array.from(text)
  return points.length > n ? points.slice(0, n).join('') : text
}

/** The title, else the first non-blank body line without its leading "#" marks, else "（无标题）". */
export function noteTitle(note: { title?: string | null; body?: string | null }): string {
  if (note.title) return note.title
  for (const line of (note.body ?? '').split(/\r?\n/)) {
    if (line.trim() === '') continue
    const stripped = line.replace(/^\s*#+\s*/, '')
    return cutCodePoints(stripped, NOTE_TITLE_MAX)
  }
  return '（无标题）'
}

/** "5/1" in local time; "" when the text names no time. */
export function monthDay(text: string | null | undefined): string {
  const d = parseInstant(text)
  return d ? `${d.getMonth() + 1}/${d.getDate()}` : ''
}

/** "5/1 14:30" in local time; "" when the text names no time. */
export function monthDayTime(text: string | null | undefined): string {
  const d = parseInstant(text)
  return d ? `${d.getMonth() + 1}/${d.getDate()} ${pad2(d.getHours())}:${pad2(d.getMinutes())}` : ''
}

/** "5/1" in the year of `now`, "2025/5/1" in any other year (local time); "" when the text names no time. */
export function dayLabel(text: string | null | undefined, now: Date): string {
  const d = parseInstant(text)
  if (!d) return ''
  const md = `${d.getMonth() + 1}/${d.getDate()}`
  return d.getFullYear() === now.getFullYear() ? md : `${d.getFullYear()}/${md}`
}

/** "5/1 14:30", with the year in front outside the year of `now`; "" when the text names no time. */
export function dayTimeLabel(text: string | null | undefined, now: Date): string {
  const d = parseInstant(text)
  return d ? `${dayLabel(text, now)} ${pad2(d.getHours())}:${pad2(d.getMinutes())}` : ''
}

/**
 * Archive time: "2026/05/01 14:30" (four-digit year, two-digit month, day,
 * hour and minute, local time); a text that names no time unchanged.
 * Stored "YYYY-MM-DD HH:MM:SS" texts (SQLite's own form) are UTC.
 */
export function archiveTime(text: string): string {
  const d = parseInstant(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}(:\d{2})?$/.test(text) ? text.replace(' ', 'T') + 'Z' : text)
  if (!d) return text
  return `${d.getFullYear()}/${pad2(d.getMonth() + 1)}/${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`
}

export interface TagStats {
  total: number
  used: number
  unused: number
  untaggedContacts: number
}

/** Counts over the tag list and the contacts scanned. */
export function tagStats(tags: readonly { id: string }[], contacts: readonly { tags?: { id: string }[] | null }[]): TagStats {
  return tagFigures(tags, tagUsage(contacts), contacts.filter((c) => (c.tags ?? []).length === 0).length)
}

/** Counts over the tag list, each tag's number of contacts and the number of contacts without a tag. */
export function tagFigures(tags: readonly { id: string }[], usage: ReadonlyMap<string, number>, untagged: number): TagStats {
  const used = tags.filter((t) => (usage.get(t.id) ?? 0) > 0).length
  return { total: tags.length, used, unused: tags.length - used, untaggedContacts: untagged }
}

/** How many of the scanned contacts carry each tag. */
export function tagUsage(contacts: readonly { tags?: { id: string }[] | null }[]): Map<string, number> {
  const m = new Map<string, number>()
  for (const c of contacts) for (const t of c.tags ?? []) m.set(t.id, (m.get(t.id) ?? 0) + 1)
  return m
}

/** Each tag's number of contacts as the backend counted them. */
export function countedTagUsage(counts: { tag_id: string; count: number }[]): Map<string, number> {
  return new Map(counts.map((c) => [c.tag_id, c.count]))
}

const IMPORTANCE_BADGES: Record<string, { label: string; bg: string; fg: string }> = {
  high: { label: '高', bg: '#fef2f2', fg: '#dc2626' },
  medium: { label: '中', bg: '#fffbeb', fg: '#d97706' },
  low: { label: '低', bg: '#f3f4f6', fg: '#6b7280' },
  normal: { label: '普通', bg: '#f3f4f6', fg: '#6b7280' },
}

/** The importance badge of the contact and tag pages; none for any other value. */
export function importanceBadge(importance: string | null | undefined): { label: string; bg: string; fg: string } | null {
  return (importance && IMPORTANCE_BADGES[importance]) || null
}
