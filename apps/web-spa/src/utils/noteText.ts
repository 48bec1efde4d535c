// What a note's row shows wherever it is listed (the start page too): its
// age, its snippet, and the link texts a snippet reads.

import type { NoteEntityType } from '../types'

/** The kinds a note links to, in order, with their labels. */
export const ENTITY_LABELS: [NoteEntityType, string][] = [
  ['contact', '联系人'],
  ['project', '项目'],
  ['event', '日程'],
  ['action', '待办'],
  ['interaction', '互动'],
]

export const ENTITY_KIND_LABEL: Record<NoteEntityType, string> = Object.fromEntries(ENTITY_LABELS) as Record<
  NoteEntityType,
  string
>

export function parseTime(iso: string | null | undefined): number | null {
  if (typeof iso !== 'string' || iso === '') return null
  const t = Date.parse(iso)
  return Number.isNaN(t) ? null : t
}

/** Age of a time as "刚刚", "{m}分钟前", "{h}小时前", "{d}天前" or a short date; '' when unreadable. */
export function relTime(iso: string | null | undefined, now: Date = new Date()): string {
  const t = parseTime(iso)
  if (t === null) return ''
  const m = Math.floor((now.getTime() - t) / 60_000)
  if (m < 1) return '刚刚'
  if (m < 60) return `${m}分钟前`
  const h = Math.floor(m / 60)
  if (h < 24) return `${h}小时前`
  const d = Math.floor(h / 24)
  if (d < 7) return `${d}天前`
  return new Date(t).toLocaleDateString('zh-CN', { month: 'numeric', day: 'numeric' })
}

/**
 * When the age `relTime` gives a time next changes after `now`: its next
 * minute while it is under an hour old, its next hour while under a day;
 * null when unreadable or older (its age moves by days, or is a date).
 */
export function nextAgeChange(iso: string | null | undefined, now: number): number | null {
  const t = parseTime(iso)
  if (t === null) return null
  const age = Math.max(0, now - t)
  const step = age < 3_600_000 ? 60_000 : age < 86_400_000 ? 3_600_000 : null
  return step === null ? null : t + (Math.floor(age / step) + 1) * step
}

/**
 * What an entity link "[[contact:张三]]" reads as: the kind's label, a
 * full-width colon and the title ("联系人：张三"); null for a kind no link
 * may name.
 */
export function entityLinkText(kind: string, title: string): string | null {
  const label = (ENTITY_KIND_LABEL as Record<string, string | undefined>)[kind.toLowerCase()]
  return label === undefined ? null : `${label}：${title.trim()}`
}

// Lines that read as nothing in plain text: rules, table separators, fences.
const SILENT_LINE = /^\s*(?:(?:[-*_]\s*){3,}|\|?\s*:?-+:?\s*(?:\|\s*:?-+:?\s*)*\|?|`{3,}.*|~{3,}.*)\s*$/

/** A Markdown line as plain text: no list, quote or task marker, table cells apart. */
function plainLine(line: string): string | null {
  if (SILENT_LINE.test(line)) return null
  let text = line.replace(/^\s*(?:>\s?)+/, '').replace(/^\s*(?:[-*+]|\d{1,9}[.)])\s+(?:\[[ xX]\]\s+)?/, '')
  if (/^\s*\|.*\|\s*$/.test(text)) text = text.trim().slice(1, -1).split('|').map((c) => c.trim()).join('  ')
  return text
}

/** A body's text as it reads (its first few thousand characters are enough for a snippet). */
export function stripMarkdown(body: string): string {
  return body
    .split('\n')
    .map(plainLine)
    .filter((l): l is string => l !== null)
    .join('\n')
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/~~([^~\n]+)~~/g, '$1')
    .replace(/==([^=\n]+)==/g, '$1')
    .replace(/\[\[([^\]]*)\]\]/g, (_whole, inner: string) => {
      const m = /^([A-Za-z]+):(.*)$/s.exec(inner)
      return (m && m[2].trim() !== '' && entityLinkText(m[1], m[2])) || inner
    })
    .replace(/^#+\s*/gm, '')
    .replace(/\*\*([^*\n]+)\*\*/g, '$1')
    .replace(/(^|[^*])\*([^*\n]+)\*(?!\*)/g, '$1$2')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\s+/g, ' ')
    .trim()
}

export const SNIPPET_LIMIT = 100

/** The snippet of a body: plain text cut to 100 characters with "…". */
export function noteSnippet(body: string | null | undefined): string {
  // A snippet never needs the whole of a long body.
  const plain = stripMarkdown((body ?? '').slice(0, 4_000))
  return plain.length > SNIPPET_LIMIT ? `${plain.slice(0, SNIPPET_LIMIT)}…` : plain
}
