// The backup file: what an export writes and how an import reads it back,
// and the browser's engine over those rules: gathering every record for an
// export and making each record of a file anew over the service's calls.
// (Inside the desktop shell the backend does both.)

import type { Action, BackupImportCounts, BackupImportOutcome, Contact, Event, Interaction, Reminder, Setting, Tag, TandrelAdapter } from '../lib/adapter'
import { scanContacts } from '../lib/data/contacts'
import { runWithConcurrency } from '../utils/runWithConcurrency'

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

/**
 * The largest backup file the card reads, as the backend's import bounds it
 * (backup/import.hpp says why): far above any export of a data folder (four
 * years of a busy user's data export 61 MB).  A larger file is refused
 * before it is read.
 */
export const MAX_BACKUP_BYTES = 1024 * 1024 * 1024
export const TOO_LARGE_TEXT = '文件过大（超过 1 GB），无法作为备份导入。'

/** How far an import is, as the card shows it: records of a phase, or megabytes of the file read. */
export function progressText(p: ImportProgress): string {
  if (p.unit === 'MB') return p.done < p.total ? `${p.name} ${p.done}/${p.total} MB` : `${p.name}（${p.total} MB）…`
  return `${p.name} ${p.done}/${p.total}`
}

/** The pieces a file is read in (a whole large file read at once holds the page). */
export const READ_PIECE_BYTES = 4 * 1024 * 1024

/** A piece's bytes (FileReader: works wherever a file chooser does). */
function pieceBytes(piece: Blob): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(reader.result as ArrayBuffer)
    reader.onerror = () => reject(reader.error ?? new Error('无法读取文件'))
    reader.readAsArrayBuffer(piece)
  })
}

/** A file's text, read piece by piece, with how far it came in megabytes after each piece. */
export async function readInPieces(
  file: Blob,
  onProgress: (p: ImportProgress) => void,
  pieceSize = READ_PIECE_BYTES,
): Promise<string> {
  const decoder = new TextDecoder()
  const parts: string[] = []
  const total = Math.max(1, Math.ceil(file.size / (1024 * 1024)))
  for (let at = 0; at < file.size; at += pieceSize) {
    const bytes = await pieceBytes(file.slice(at, at + pieceSize))
    // A character cut between two pieces is decoded whole with the next one.
    parts.push(decoder.decode(bytes, { stream: true }))
    const end = at + pieceSize
    onProgress({ name: '读取文件', done: end >= file.size ? total : Math.floor(end / (1024 * 1024)), total, unit: 'MB' })
  }
  parts.push(decoder.decode())
  return parts.join('')
}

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

/**
 * The file's time when it reads as one (of a time's length: it goes into the
 * import's record, a setting every device receives); null otherwise.
 */
export function exportTime(v: unknown): string | null {
  return typeof v === 'string' && v.length <= 64 && !Number.isNaN(Date.parse(v)) ? v : null
}

/** The file's lists, or null when one of the six is not an array. */
export function readBackup(data: unknown): BackupFile | null {
  if (data === null || typeof data !== 'object' || Array.isArray(data)) return null
  const d = data as Row
  if (!BACKUP_LISTS.every((k) => Array.isArray(d[k]))) return null
  const rows = (k: BackupList) => (d[k] as unknown[]).map((r) => (r !== null && typeof r === 'object' ? (r as Row) : {}))
  const s = d.settings
  return {
    exportedAt: exportTime(d.exportedAt),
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
 * import was cut short, and the records it made before are there.  Where
 * the import `recognises` its records (inside the shell: a record whose id
 * is here is the same record), importing again makes nothing twice.
 */
export function repeatWarning(stored: string | undefined, exportedAt: string | null, recognises = false): string | null {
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
  const same = exportedAt !== null && last.exportedAt === exportedAt
  if (recognises) {
    if (!same) return null
    if (cutShort) return `⚠️ 这份备份已于 ${when} 导入过（未完成，已导入 ${done}/${total} 条），再次导入会补全其余记录，已导入的不会重复。`
    return `⚠️ 这份备份已于 ${when} 导入过；本机已有的记录保持不变，不会重复创建。`
  }
  if (same) {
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

/** The question before an import (the lists beyond the six named when the file holds any). */
export function importQuestion(n: BackupImportCounts, warning: string | null): string {
  const more = [
    [n.projects, '个项目'],
    [n.project_members, '位项目成员'],
    [n.event_participants, '位日程参与人'],
    [n.notes, '篇笔记'],
    [n.dismissed_reminders, '个已关闭的提醒'],
  ]
    .filter(([count]) => typeof count === 'number' && count > 0)
    .map(([count, unit]) => `, ${count} ${unit}`)
    .join('')
  return (
    `将导入 ${n.contacts} 个联系人, ${n.tags} 个标签, ${n.events} 个日程, ` +
    `${n.interactions} 条互动, ${n.actions} 个待办, ${n.reminders} 个提醒, ` +
    `${n.settings} 项设置${more}。是否继续？` +
    (warning ? `\n\n${warning}` : '')
  )
}

/** The lists of a backup file in the page's words. */
export const LIST_LABELS: Record<string, string> = {
  contacts: '联系人',
  tags: '标签',
  events: '日程',
  interactions: '互动',
  actions: '待办',
  reminders: '提醒',
  settings: '设置',
  projects: '项目',
  project_members: '项目成员',
  notes: '笔记',
  note_links: '笔记关联',
  event_participants: '日程参与人',
  dismissed_reminders: '已关闭的提醒',
  deleted_tags: '已删除的标签',
}

/** The closing message of an import. */
export function importOutcome(o: BackupImportOutcome): string {
  const { total, failed, skipped } = o
  const linked = o.linked ?? 0
  const unchanged = o.unchanged ?? 0
  const updated = o.updated ?? 0
  const failures = o.failures ?? []
  let message =
    failed === 0
      ? `导入完成：成功 ${total} 条记录。`
      : failures.length === 0
        ? `导入完成：成功 ${total - failed}，失败 ${failed}。失败可能由重名或约束冲突导致，请查看控制台日志。`
        : `导入完成：成功 ${total - failed}，失败 ${failed}。`
  if (unchanged > 0 || updated > 0) {
    const parts = []
    if (unchanged > 0) parts.push(`${unchanged} 条本机已有且保持不变`)
    if (updated > 0) parts.push(`${updated} 条以备份中较新的版本更新或恢复`)
    message += `其中 ${parts.join('，')}。`
  }
  if (linked > 0) message += `${linked} 个联系人已存在（邮箱相同），其记录已关联到现有联系人。`
  if (o.skipped_by_list) {
    for (const [list, n] of Object.entries(o.skipped_by_list))
      if (n > 0) message += `已跳过 ${n} 条自动生成的${LIST_LABELS[list] ?? list}。`
  } else if (skipped > 0) {
    message += `已跳过 ${skipped} 条自动生成或已提醒过的提醒。`
  }
  for (const f of failures) message += `\n${LIST_LABELS[f.list] ?? f.list} 第 ${f.index + 1} 条：${f.reason}`
  if (failures.length > 0 && failures.length < failed) message += `\n……另有 ${failed - failures.length} 条，请查看日志。`
  return message
}

export { cutShortText } from '../utils/backupNotice'

export function text(v: unknown): string | null {
  return typeof v === 'string' ? v : null
}

// --- The browser's engine.

/** Every row a list call gives (a limit no backup reaches). */
const ALL = 1_000_000
/** Records made at once during an import. */
const LANES = 5

/** Every record a backup holds, gathered over the calls, as the file to write. */
export async function gatherBackup(adapter: TandrelAdapter, userId: string, now: Date): Promise<ExportPayload> {
  const [contacts, tags, events, interactions, actions, reminders, settingRows] = await Promise.all([
    scanContacts(adapter, { user_id: userId, sort_by: 'updated_at' }),
    adapter.tags.list(userId),
    adapter.events.list({ user_id: userId, limit: ALL, archived: 'all' }),
    adapter.interactions.list({ user_id: userId, limit: ALL }),
    adapter.actions.list({ user_id: userId, limit: ALL, archived: 'all' }),
    adapter.reminders.list({ user_id: userId, limit: ALL }),
    adapter.settings.list(userId),
  ])
  return buildPayload({ contacts, tags, events, interactions, actions, reminders }, settingRows, now)
}

/** What an import of a file makes: its counts, the reminders and settings it restores, and how many reminders it skips. */
export interface ImportPlan {
  counts: BackupImportCounts
  reminders: Row[]
  settings: [string, unknown][]
  skipped: number
  total: number
}

export function importPlan(file: BackupFile): ImportPlan {
  const reminders = file.reminders.filter(restorableReminder)
  const settings = file.settings ? Object.entries(file.settings) : []
  const counts: BackupImportCounts = {
    contacts: file.contacts.length,
    tags: file.tags.length,
    events: file.events.length,
    interactions: file.interactions.length,
    actions: file.actions.length,
    reminders: reminders.length,
    settings: settings.length,
  }
  const total = Object.values(counts).reduce((a, b) => a + b, 0)
  return { counts, reminders, settings, skipped: file.reminders.length - reminders.length, total }
}

/** How far an import is: the phase's name and its records done of all (megabytes with `unit`). */
export interface ImportProgress {
  name: string
  done: number
  total: number
  unit?: 'MB'
}

/**
 * Makes every record of the file anew, phase by phase (tags, contacts,
 * events, interactions, actions, reminders, settings), and remembers the
 * import before its first record and after its last.  `onProgress` hears
 * each step (`now`: at a phase's start and end).  Answers how many records
 * failed; a failure stops nothing.
 */
export async function importBackup(
  adapter: TandrelAdapter,
  userId: string,
  file: BackupFile,
  plan: ImportPlan,
  onProgress: (p: ImportProgress, now: boolean) => void,
  now: Date = new Date(),
): Promise<{ failed: number }> {
  const { total } = plan
  // Remembered before the first record, so that an import cut short (a
  // closed window) is warned of when the file comes again.
  const importedAt = now.toISOString()
  const remember = async (done: number) => {
    try {
      await adapter.settings.upsert(userId, LAST_IMPORT_KEY, importRecord(file.exportedAt, importedAt, done, total))
    } catch (err) {
      console.error('[backup import] could not remember the import:', err)
    }
  }
  await remember(0)

  let failed = 0
  const phase = async <T, R>(name: string, items: readonly T[], worker: (item: T) => Promise<R>) => {
    let done = 0
    onProgress({ name, done, total: items.length }, true)
    const results = await runWithConcurrency(items, LANES, async (item) => {
      try {
        return await worker(item)
      } finally {
        done++
        onProgress({ name, done, total: items.length }, false)
      }
    })
    onProgress({ name, done, total: items.length }, true)
    for (const r of results) {
      if (r.status === 'rejected') {
        failed++
        console.error(`[backup import] ${name}:`, r.reason)
      }
    }
    return results
  }

  // Tags: existing names are reused; each missing name is created once.
  const tagIds = new Map<string, string>()
  for (const t of await adapter.tags.list(userId)) tagIds.set(t.name, t.id)
  const fileTagNames = file.tags.map((t) => text(t.name))
  const missing = [...new Set(fileTagNames.filter((n): n is string => n !== null && !tagIds.has(n)))]
  const created = new Map<string, Promise<string>>()
  await phase('标签', file.tags, async (t) => {
    const name = text(t.name)
    if (name === null) throw new Error('tag without a name')
    if (!missing.includes(name)) return tagIds.get(name)
    let pending = created.get(name)
    if (!pending) {
      pending = adapter.tags.create({ user_id: userId, name }).then((tag) => tag.id)
      created.set(name, pending)
    }
    tagIds.set(name, await pending)
  })

  // Contacts: a nickname names the last contact of that nickname in the file.
  const contactResults = await phase('联系人', file.contacts, async (c) => {
    const ids = [...new Set(contactTagNames(c).map((n) => tagIds.get(n)).filter((id): id is string => !!id))]
    const cadence = c.keep_in_touch_cadence_days
    const made = await adapter.contacts.create({
      user_id: userId,
      nickname: text(c.nickname) ?? '',
      name: text(c.name),
      company: text(c.company),
      title: text(c.title),
      address: text(c.address),
      email: text(c.email),
      phone: text(c.phone),
      wechat: text(c.wechat),
      // The older layout's "normal" is 中 ("medium"), as the contact forms and the backend read it.
      importance: c.importance === 'normal' ? 'medium' : text(c.importance),
      ...(ids.length > 0 ? { tag_ids: ids } : {}),
      ...(typeof cadence === 'number' && Number.isInteger(cadence) && cadence >= 1
        ? { keep_in_touch_cadence_days: cadence }
        : {}),
    })
    return made.id
  })
  const contactIds = new Map<string, string>()
  file.contacts.forEach((c, i) => {
    const r = contactResults[i]
    const nickname = text(c.nickname)
    if (r.status === 'fulfilled' && nickname !== null) contactIds.set(nickname, r.value)
  })
  onProgress({ name: '联系人', done: file.contacts.length, total: file.contacts.length }, true)
  const contactOf = (row: Record<string, unknown>) => {
    const n = text(row.contact_nickname)
    return (n !== null && contactIds.get(n)) || null
  }

  const startedAt = now.getTime()
  await phase('日程', file.events, (e) =>
    adapter.events.create({
      user_id: userId,
      title: e.title as string,
      type: e.type as string,
      start_at: utcIso(e.start_at) as string,
      end_at: (utcIso(e.end_at) as string | undefined) ?? null,
      location: text(e.location),
      reminder_lead_minutes: leadStillAhead(e.start_at, e.reminder_lead_minutes, startedAt),
      contact_id: contactOf(e),
      project_id: null,
    }),
  )

  // Interactions of one contact go in oldest first, one at a time, so the
  // contact's last interaction ends up the newest one.
  {
    const groups = interactionGroups(file.interactions)
    let done = 0
    const count = file.interactions.length
    onProgress({ name: '互动', done, total: count }, true)
    await runWithConcurrency(groups, LANES, async (group) => {
      for (const it of group) {
        try {
          await adapter.interactions.create({
            user_id: userId,
            occurred_at: utcIso(it.occurred_at) as string,
            summary: it.summary as string,
            channel: text(it.channel),
            contact_id: contactOf(it),
            action_id: null,
            event_id: null,
          })
        } catch (err) {
          failed++
          console.error('[backup import] 互动:', err)
        }
        done++
        onProgress({ name: '互动', done, total: count }, false)
      }
    })
    onProgress({ name: '互动', done, total: count }, true)
  }

  await phase('待办', file.actions, (a) =>
    adapter.actions.create({
      user_id: userId,
      title: a.title as string,
      status: text(a.status),
      priority: typeof a.priority === 'number' ? a.priority : null,
      category: text(a.category),
      due_at: (utcIso(a.due_at) as string | undefined) ?? null,
      contact_id: contactOf(a),
      project_id: null,
    }),
  )

  await phase('提醒', plan.reminders, (r) =>
    adapter.reminders.create({
      user_id: userId,
      contact_id: contactOf(r),
      event_id: null,
      trigger_at: utcIso(r.trigger_at) as string,
      kind: (text(r.kind) as 'time' | 'cadence' | null) ?? null,
    }),
  )

  await phase('设置', plan.settings, ([key, value]) =>
    adapter.settings.upsert(userId, key, typeof value === 'string' ? value : JSON.stringify(value)),
  )

  await remember(total)
  return { failed }
}
