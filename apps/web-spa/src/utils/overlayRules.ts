// Pure rules of the overlays above every page: the search palette's
// sections and addresses, note titles and the short zh-CN date forms (the
// reminders' and the sync-conflict alert's are in reminderRules, which the
// frame loads with the first page).

import { clipText } from './clipText'
import { DATED_KINDS, KIND_FILTERS, RECORD_KINDS, type RecordKind } from './recordKinds'
import type { SearchResults } from '../types'
import { localDate } from './reminderRules'

/** The first n characters of a text, counted by code points (never half a surrogate pair). */
export function cutCodePoints(text: string, n: number): string {
  let out = ''
  let count = 0
  for (const ch of text) {
    if (count >= n) break
    out += ch
    count++
  }
  return out
}

const pad2 = (n: number) => String(n).padStart(2, '0')

/** "M/D" in local time ("3/7"), or "" for a missing or unreadable time. */
export function monthDay(iso: string | null | undefined): string {
  const d = localDate(iso)
  return d ? `${d.getMonth() + 1}/${d.getDate()}` : ''
}

/** "M/D HH:mm" in local time on a 24-hour clock ("3/7 09:05"), or "". */
export function monthDayTime(iso: string | null | undefined): string {
  const d = localDate(iso)
  return d ? `${d.getMonth() + 1}/${d.getDate()} ${pad2(d.getHours())}:${pad2(d.getMinutes())}` : ''
}

export const UNTITLED_NOTE = '（无标题）'

/**
 * A note as the palette lists it: its title, else the first line of its body
 * that holds more than blanks without its leading "#" marks, cut to 40
 * characters, else "（无标题）".
 */
export function paletteNoteTitle(note: { title?: string | null; body?: string | null }): string {
  const title = note.title ?? ''
  if (title.trim() !== '') return title
  for (const line of (note.body ?? '').split(/\r?\n/)) {
    if (line.trim() === '') continue
    const text = line.trim().replace(/^#+\s*/, '').trim()
    if (text === '') continue
    return cutCodePoints(text, 40)
  }
  return UNTITLED_NOTE
}

/** The title a note captured by quick capture gets: the first 80 characters of the summary. */
export function quickNoteTitle(summary: string): string {
  return cutCodePoints(summary, 80)
}

export type PaletteKind = RecordKind
export type PaletteFilter = 'all' | PaletteKind

export const PALETTE_FILTERS = KIND_FILTERS

export interface PaletteItem {
  /** Unique across sections: kind and record id. */
  key: string
  kind: PaletteKind
  id: string
  title: string
  detail: string
  archived: boolean
  address: string
  /** The detail is a date: it keeps its width and the title gives way (a company or a stage gives way itself). */
  detailIsDate: boolean
}

export interface PaletteSection {
  kind: PaletteKind
  /** The section's list in the search's answer (and its count). */
  list: keyof SearchResults
  title: string
  items: PaletteItem[]
}

/** Rows of each kind the backend answers the palette's search with (its own default limit). */
export const PALETTE_ROWS = 20

/**
 * What a section's title adds about the rows it does not show: nothing below
 * the backend's limit or when the count says the list is whole, "20 / N" when
 * it counts more, and "前 20 条" while the count is unknown (a full list may
 * have more behind it).
 */
export function paletteSectionMore(shown: number, counted: number | null | undefined): string {
  if (shown < PALETTE_ROWS) return ''
  if (counted === null || counted === undefined) return `前 ${shown} 条`
  return counted > shown ? `${shown} / ${counted}` : ''
}

const SECTION_PATHS: Record<PaletteKind, string> = {
  contact: '/contacts/',
  interaction: '/interactions/',
  event: '/events/',
  action: '/actions/',
  project: '/projects/',
  note: '/notes/',
}

/** Where a found record opens; every kind but interactions returns to "/search". */
export function paletteAddress(kind: PaletteKind, id: string): string {
  const path = SECTION_PATHS[kind] + encodeURIComponent(id)
  return kind === 'interaction' ? path : `${path}?from=/search`
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '')

/** The palette's sections in their fixed order, each possibly empty. */
export function paletteSections(results: Partial<SearchResults> | null | undefined): PaletteSection[] {
  const r = results ?? {}
  const item = (kind: PaletteKind, id: string, title: string, detail: string, archived: boolean): PaletteItem => ({
    key: `${kind}:${id}`,
    kind,
    id,
    title: clipText(title),
    detail: clipText(detail),
    archived,
    address: paletteAddress(kind, id),
    detailIsDate: DATED_KINDS.has(kind),
  })
  const list = <T,>(v: T[] | undefined): T[] => (Array.isArray(v) ? v : [])
  return [
    {
      kind: 'contact',
      list: 'contacts',
      title: RECORD_KINDS.contact.label,
      items: list(r.contacts).map((c) => item('contact', c.id, text(c.nickname), text(c.company), false)),
    },
    {
      kind: 'interaction',
      list: 'interactions',
      title: RECORD_KINDS.interaction.label,
      items: list(r.interactions).map((i) => item('interaction', i.id, text(i.summary), monthDay(i.occurred_at), false)),
    },
    {
      kind: 'event',
      list: 'events',
      title: RECORD_KINDS.event.label,
      items: list(r.events).map((e) => item('event', e.id, text(e.title), monthDayTime(e.start_at), Boolean(e.archived_at))),
    },
    {
      kind: 'action',
      list: 'actions',
      title: RECORD_KINDS.action.label,
      items: list(r.actions).map((a) => item('action', a.id, text(a.title), monthDay(a.due_at), Boolean(a.archived_at))),
    },
    {
      kind: 'project',
      list: 'projects',
      title: RECORD_KINDS.project.label,
      items: list(r.projects).map((p) => item('project', p.id, text(p.title), text(p.stage), Boolean(p.archived_at))),
    },
    {
      kind: 'note',
      list: 'notes',
      title: RECORD_KINDS.note.label,
      items: list(r.notes).map((n) => item('note', n.id, paletteNoteTitle(n), monthDay(n.updated_at), false)),
    },
  ]
}

/** The sections the filter keeps, without the empty ones. */
export function visibleSections(sections: PaletteSection[], filter: PaletteFilter): PaletteSection[] {
  return sections.filter((s) => s.items.length > 0 && (filter === 'all' || s.kind === filter))
}

export {
  CONFLICT_ALERT_LINES,
  CONFLICT_TEXT_CHARS,
  conflictAlertText,
  conflictLogLine,
  notificationBody,
  reminderSound,
  toastTitle,
  type ReminderSound,
} from './reminderRules'

/** A contact as the page names it: the nickname, else the name, else "?". */
export function contactLabel(c: { nickname?: string | null; name?: string | null }): string {
  if (c.nickname) return c.nickname
  if (c.name) return c.name
  return '?'
}

/** The names offered to the quick-entry parser: each nickname, then the name when there is one. */
export function contactNames(contacts: { nickname?: string | null; name?: string | null }[]): string[] {
  return contacts.flatMap((c) => [c.nickname ?? '', ...(c.name ? [c.name] : [])]).filter((n) => n !== '')
}

/** A time as UTC ISO text with milliseconds and "Z", or null when missing or unreadable. */
export function toUtcIso(value: string | null | undefined): string | null {
  const d = localDate(value)
  return d ? d.toISOString() : null
}

/** The value of a local date-and-time field ("YYYY-MM-DDTHH:mm") for a stored instant, or "". */
export function isoToLocalField(iso: string | null | undefined): string {
  const d = localDate(iso)
  if (!d) return ''
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}T${pad2(d.getHours())}:${pad2(d.getMinutes())}`
}

/** A local date-and-time field's value as a UTC instant, or null for an empty or invalid entry. */
export function localFieldToIso(value: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(value)
  if (!m) return null
  const [y, mo, d, h, mi, s] = m.slice(1).map((x) => (x === undefined ? 0 : Number(x)))
  const date = new Date(y, mo - 1, d, h, mi, s)
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null
  return date.toISOString()
}
