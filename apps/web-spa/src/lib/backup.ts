// The backup file: what an export writes and how an import reads it back.
// Pure helpers; the settings page's backup card does the calls.

import type { Action, BackupImportCounts, Contact, Event, Interaction, Reminder, Setting, Tag } from './adapter'

export const BACKUP_LISTS = ['contacts', 'tags', 'events', 'interactions', 'actions', 'reminders'] as const
export type BackupList = (typeof BACKUP_LISTS)[number]

export interface ExportPayload {
  exportedAt: string
  counts: Record<BackupList, number>
  settings: Record<string, string>
  contacts: Contact[]
  tags: Tag[]
  events: Event[]
  interactions: Interaction[]
  actions: Action[]
  reminders: Reminder[]
}

/** The setting that remembers the last import, to warn before a repeated one. */
export const LAST_IMPORT_KEY = 'backup_last_import'

export const BAD_FILE_TEXT =
  '文件格式不正确 — 必须包含 contacts / tags / events / interactions / actions / reminders 数组。'

export function buildPayload(
  lists: Omit<ExportPayload, 'exportedAt' | 'counts' | 'settings'>,
  settingRows: Setting[],
  now: Date,
): ExportPayload {
  const settings: Record<string, string> = {}
  for (const row of settingRows) settings[row.key] = row.value
  const counts = Object.fromEntries(BACKUP_LISTS.map((k) => [k, lists[k].length])) as Record<BackupList, number>
  return { exportedAt: now.toISOString(), counts, settings, ...lists }
}

export function backupFileName(exportedAt: string): string {
  return `tandrel-export-${exportedAt.slice(0, 10)}.json`
}

/** A parseable time as UTC ISO text with milliseconds and "Z"; anything else unchanged. */
export function utcIso<T>(value: T): T | string {
  if (typeof value !== 'string' || value.trim() === '') return value
  const ms = Date.parse(value)
  return Number.isNaN(ms) ? value : new Date(ms).toISOString()
}

type Row = Record<string, unknown>

export interface BackupFile {
  exportedAt: string | null
  contacts: Row[]
  tags: Row[]
  events: Row[]
  interactions: Row[]
  actions: Row[]
  reminders: Row[]
  settings: Record<string, unknown> | null
}

/** The file's lists, or null when one of the six is not an array. */
export function readBackup(data: unknown): BackupFile | null {
  if (data === null || typeof data !== 'object' || Array.isArray(data)) return null
  const d = data as Row
  if (!BACKUP_LISTS.every((k) => Array.isArray(d[k]))) return null
  const rows = (k: BackupList) => (d[k] as unknown[]).map((r) => (r !== null && typeof r === 'object' ? (r as Row) : {}))
  const s = d.settings
  return {
    exportedAt: typeof d.exportedAt === 'string' ? d.exportedAt : null,
    contacts: rows('contacts'),
    tags: rows('tags'),
    events: rows('events'),
    interactions: rows('interactions'),
    actions: rows('actions'),
    reminders: rows('reminders'),
    settings: s !== null && typeof s === 'object' && !Array.isArray(s) ? (s as Record<string, unknown>) : null,
  }
}

/** Reminders the backend makes itself (cadence "kit-", event "auto-rem-") or that already rang are not restored. */
export function restorableReminder(r: Row): boolean {
  const id = typeof r.id === 'string' ? r.id : ''
  return !id.startsWith('auto-rem-') && !id.startsWith('kit-') && r.dispatched !== true
}

/** The names of a contact's tags, in the current layout ({name}) or the older one ({tag: {name}}). */
export function contactTagNames(c: Row): string[] {
  if (!Array.isArray(c.tags)) return []
  const out: string[] = []
  for (const t of c.tags as unknown[]) {
    if (t === null || typeof t !== 'object') continue
    const o = t as Row
    const inner = o.tag !== null && typeof o.tag === 'object' ? (o.tag as Row) : null
    const name = typeof o.name === 'string' ? o.name : inner && typeof inner.name === 'string' ? inner.name : null
    if (name !== null) out.push(name)
  }
  return out
}

/** An event's reminder lead, kept only while the reminder would still lie ahead. */
export function leadStillAhead(startAt: unknown, lead: unknown, now: number): number | null {
  if (typeof lead !== 'number' || !Number.isFinite(lead) || typeof startAt !== 'string') return null
  const start = Date.parse(startAt)
  if (Number.isNaN(start)) return null
  return start - lead * 60_000 > now ? lead : null
}

/** Interactions grouped by contact nickname (first appearance order), each group oldest first. */
export function interactionGroups(rows: Row[]): Row[][] {
  const groups = new Map<string, Row[]>()
  for (const r of rows) {
    const key = typeof r.contact_nickname === 'string' ? r.contact_nickname : ''
    let g = groups.get(key)
    if (!g) groups.set(key, (g = []))
    g.push(r)
  }
  const at = (r: Row) => {
    const ms = typeof r.occurred_at === 'string' ? Date.parse(r.occurred_at) : NaN
    return Number.isNaN(ms) ? Number.POSITIVE_INFINITY : ms
  }
  return [...groups.values()].map((g) => g.map((r, i) => ({ r, i })).sort((a, b) => at(a.r) - at(b.r) || a.i - b.i).map((x) => x.r))
}

function pad(n: number): string {
  return String(n).padStart(2, '0')
}

/** Local "YYYY-MM-DD HH:mm" of an ISO time. */
export function localMinute(iso: string): string {
  const d = new Date(iso)
  if (Number.isNaN(d.getTime())) return iso
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`
}

/**
 * The warning before an import when this machine has imported a backup
 * before.  The stored record is written before an import's first record
 * ({exportedAt, importedAt, done, total}); done below total means that
 * import was cut short, and the records it made before are there.
 */
export function repeatWarning(stored: string | undefined, exportedAt: string | null): string | null {
  if (!stored) return null
  let last: Row
  try {
    last = JSON.parse(stored) as Row
  } catch {
    return null
  }
  if (last === null || typeof last !== 'object' || typeof last.importedAt !== 'string') return null
  const when = localMinute(last.importedAt)
  const { done, total } = last
  const cutShort = typeof done === 'number' && typeof total === 'number' && done < total
  if (exportedAt !== null && last.exportedAt === exportedAt) {
    if (cutShort)
      return `⚠️ 这份备份已于 ${when} 导入过（未完成，已导入 ${done}/${total} 条），再次导入会重复创建已导入的记录。`
    return `⚠️ 这份备份已于 ${when} 导入过，再次导入会重复创建全部记录。`
  }
  return `⚠️ 本机已于 ${when} 导入过备份，再次导入可能产生重复记录。`
}

/** What an import remembers of itself, before its first record and after its last. */
export function importRecord(exportedAt: string | null, importedAt: string, done: number, total: number): string {
  return JSON.stringify({ exportedAt, importedAt, done, total })
}

/** The question before an import. */
export function importQuestion(n: BackupImportCounts, warning: string | null): string {
  return (
    `将导入 ${n.contacts} 个联系人, ${n.tags} 个标签, ${n.events} 个日程, ` +
    `${n.interactions} 条互动, ${n.actions} 个待办, ${n.reminders} 个提醒, ` +
    `${n.settings} 项设置。是否继续？` +
    (warning ? `\n\n${warning}` : '')
  )
}

/** The closing message of an import. */
export function importOutcome(total: number, failed: number, skipped: number, linked = 0): string {
  let message =
    failed > 0
      ? `导入完成: 成功 ${total - failed}, 失败 ${failed}。失败可能由重名或约束冲突导致, 请查看控制台日志。`
      : `导入完成: 成功 ${total} 条记录。`
  if (linked > 0) message += `${linked} 个联系人已存在（邮箱相同），其记录已关联到现有联系人。`
  if (skipped > 0) message += `已跳过 ${skipped} 条自动生成或已提醒过的提醒。`
  return message
}

/** What the start after an import cut short says of it. */
export function cutShortText(notice: { done: number; total: number }): string {
  return `上次导入未完成：已导入 ${notice.done}/${notice.total} 条`
}

export function text(v: unknown): string | null {
  return typeof v === 'string' ? v : null
}
