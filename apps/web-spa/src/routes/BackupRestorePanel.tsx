// The backup card of the settings page: exports every contact, tag, event,
// interaction, action, reminder and setting to one JSON file, and imports
// such a file by creating every record anew.  Inside the desktop shell the
// backend does both (the file written where the save dialog says; a chosen
// file read once and applied in large transactions, its progress sent as
// events); in a browser the page does them over the service's REST calls.

import { useEffect, useRef, useState } from 'react'
import { useQueryClient } from '@tanstack/react-query'
import { useAdapter, type Contact, type TandrelAdapter } from '../lib/adapter'
import {
  BAD_FILE_TEXT,
  LAST_IMPORT_KEY,
  backupFileName,
  buildPayload,
  contactTagNames,
  cutShortText,
  importOutcome,
  importQuestion,
  importRecord,
  interactionGroups,
  leadStillAhead,
  readBackup,
  repeatWarning,
  restorableReminder,
  text,
  utcIso,
  type BackupFile,
} from '../lib/backup'
import { refreshAfterRestore, useBackupImportNotice } from '../lib/data/backup'
import { errorText } from '../lib/errors'
import { runWithConcurrency } from '../lib/runWithConcurrency'

const ALL = 1_000_000
const CONTACT_PAGE = 200
const LANES = 5
/**
 * The progress text changes at most this often.  Each change repaints the
 * page, and in the shell a repaint holds up the answers of the bridge: shown
 * per record, it slowed a 5,000-record import about fivefold.
 */
export const PROGRESS_EVERY_MS = 150

/** Every contact, page by page in the order the cursor follows, each once. */
async function allContacts(adapter: TandrelAdapter, userId: string): Promise<Contact[]> {
  const byId = new Map<string, Contact>()
  let cursor: string | null = null
  for (;;) {
    const page = await adapter.contacts.list({ user_id: userId, sort_by: 'updated_at', limit: CONTACT_PAGE, cursor })
    let added = 0
    for (const c of page.items) {
      if (byId.has(c.id)) continue
      byId.set(c.id, c)
      added++
    }
    // A page that adds nothing new would only repeat itself.
    if (!page.has_more || added === 0 || !page.cursor) break
    cursor = page.cursor
  }
  return [...byId.values()]
}

/** The chosen file's text (FileReader: works wherever a file chooser does). */
function readText(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result ?? ''))
    reader.onerror = () => reject(reader.error ?? new Error('无法读取文件'))
    reader.readAsText(file)
  })
}

interface Progress {
  name: string
  done: number
  total: number
}

export function BackupRestorePanel({ userId }: { userId: string }) {
  const adapter = useAdapter()
  const client = useQueryClient()
  const chooser = useRef<HTMLInputElement>(null)
  const [exporting, setExporting] = useState(false)
  const [importing, setImporting] = useState(false)
  const [progress, setProgress] = useState<Progress | null>(null)
  const busy = exporting || importing
  const cutShort = useBackupImportNotice(userId).data
  const latest = useRef<Progress | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)

  /** Shows the progress now (`now`), else with the next tick of the throttle. */
  function showProgress(p: Progress | null, now = false) {
    latest.current = p
    if (now || p === null) {
      if (timer.current) clearTimeout(timer.current)
      timer.current = null
      setProgress(p)
    } else if (!timer.current) {
      timer.current = setTimeout(() => {
        timer.current = null
        setProgress(latest.current)
      }, PROGRESS_EVERY_MS)
    }
  }
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current)
    },
    [],
  )

  async function handleExport() {
    setExporting(true)
    try {
      if (adapter.backup.exportAll) {
        const path = await adapter.backup.exportAll(userId)
        if (path !== null) window.alert(`已导出到: ${path}`)
        return
      }
      const [contacts, tags, events, interactions, actions, reminders, settingRows] = await Promise.all([
        allContacts(adapter, userId),
        adapter.tags.list(userId),
        adapter.events.list({ user_id: userId, limit: ALL, archived: 'all' }),
        adapter.interactions.list({ user_id: userId, limit: ALL }),
        adapter.actions.list({ user_id: userId, limit: ALL, archived: 'all' }),
        adapter.reminders.list({ user_id: userId, limit: ALL }),
        adapter.settings.list(userId),
      ])
      const payload = buildPayload({ contacts, tags, events, interactions, actions, reminders }, settingRows, new Date())
      const path = await adapter.backup.save(backupFileName(payload.exportedAt), JSON.stringify(payload, null, 2))
      if (path !== null) window.alert(`已导出到: ${path}`)
    } catch (e) {
      window.alert(`导出失败: ${errorText(e)}`)
    } finally {
      setExporting(false)
    }
  }

  async function lastImport(): Promise<string | undefined> {
    return (await adapter.settings.list(userId)).filter((s) => s.key === LAST_IMPORT_KEY).pop()?.value
  }

  async function refreshAfterImport() {
    showProgress(null)
    setImporting(false)
    await refreshAfterRestore(client, userId)
  }

  /** Inside the shell: the backend reads the file once and makes the records. */
  async function importInBackend(content: string) {
    const backup = adapter.backup
    if (!backup.openImport || !backup.runImport) return
    const opened = await backup.openImport(userId, content)
    if ('bad_file' in opened) {
      window.alert(BAD_FILE_TEXT)
      return
    }
    const warning = repeatWarning(await lastImport(), opened.exported_at)
    if (!window.confirm(importQuestion(opened.counts, warning))) {
      await backup.closeImport?.(opened.import_id).catch(() => undefined)
      return
    }
    let phase = ''
    const outcome = await backup.runImport(opened.import_id, (p) => {
      // Each phase shows at once; its steps at most every PROGRESS_EVERY_MS.
      showProgress(p, p.name !== phase || p.done === p.total)
      phase = p.name
    })
    await refreshAfterImport()
    window.alert(importOutcome(outcome.total, outcome.failed, outcome.skipped, outcome.linked ?? 0))
  }

  async function runImport(file: BackupFile) {
    const reminders = file.reminders.filter(restorableReminder)
    const skipped = file.reminders.length - reminders.length
    const settings = file.settings ? Object.entries(file.settings) : []
    const warning = repeatWarning(await lastImport(), file.exportedAt)
    const counts = {
      contacts: file.contacts.length,
      tags: file.tags.length,
      events: file.events.length,
      interactions: file.interactions.length,
      actions: file.actions.length,
      reminders: reminders.length,
      settings: settings.length,
    }
    if (!window.confirm(importQuestion(counts, warning))) return
    const total = Object.values(counts).reduce((a, b) => a + b, 0)

    // Remembered before the first record, so that an import cut short (a
    // closed window) is warned of when the file comes again.
    const importedAt = new Date().toISOString()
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
      showProgress({ name, done, total: items.length }, true)
      const results = await runWithConcurrency(items, LANES, async (item) => {
        try {
          return await worker(item)
        } finally {
          done++
          showProgress({ name, done, total: items.length })
        }
      })
      showProgress({ name, done, total: items.length }, true)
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
        importance: text(c.importance),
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
    showProgress({ name: '联系人', done: file.contacts.length, total: file.contacts.length }, true)
    const contactOf = (row: Record<string, unknown>) => {
      const n = text(row.contact_nickname)
      return (n !== null && contactIds.get(n)) || null
    }

    const now = Date.now()
    await phase('日程', file.events, (e) =>
      adapter.events.create({
        user_id: userId,
        title: e.title as string,
        type: e.type as string,
        start_at: utcIso(e.start_at) as string,
        end_at: (utcIso(e.end_at) as string | undefined) ?? null,
        location: text(e.location),
        reminder_lead_minutes: leadStillAhead(e.start_at, e.reminder_lead_minutes, now),
        contact_id: contactOf(e),
        project_id: null,
      }),
    )

    // Interactions of one contact go in oldest first, one at a time, so the
    // contact's last interaction ends up the newest one.
    {
      const groups = interactionGroups(file.interactions)
      let done = 0
      const total = file.interactions.length
      showProgress({ name: '互动', done, total }, true)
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
          showProgress({ name: '互动', done, total })
        }
      })
      showProgress({ name: '互动', done, total }, true)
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

    await phase('提醒', reminders, (r) =>
      adapter.reminders.create({
        user_id: userId,
        contact_id: contactOf(r),
        event_id: null,
        trigger_at: utcIso(r.trigger_at) as string,
        kind: (text(r.kind) as 'time' | 'cadence' | null) ?? null,
      }),
    )

    await phase('设置', settings, ([key, value]) =>
      adapter.settings.upsert(userId, key, typeof value === 'string' ? value : JSON.stringify(value)),
    )

    await remember(total)
    await refreshAfterImport()
    window.alert(importOutcome(total, failed, skipped))
  }

  async function handleImportFile(file: File) {
    setImporting(true)
    try {
      const content = await readText(file)
      if (adapter.backup.openImport) {
        await importInBackend(content)
        return
      }
      const parsed = readBackup(JSON.parse(content))
      if (!parsed) {
        window.alert(BAD_FILE_TEXT)
        return
      }
      await runImport(parsed)
    } catch (e) {
      window.alert(`导入失败: ${errorText(e)}`)
    } finally {
      showProgress(null)
      setImporting(false)
    }
  }

  return (
    <section className="card" style={{ marginBottom: 16 }} aria-label="💾 备份 / 恢复">
      <h2 style={{ fontSize: 15, fontWeight: 600, marginBottom: 10 }}>💾 备份 / 恢复</h2>
      <p className="field__help">
        导出全部数据为 JSON 文件, 可用于备份或迁移。文件格式与旧版 Web 导出 (tandrel-export-*.json) 兼容, 可直接导入恢复。
      </p>
      <p className="field__help">备份不含项目、笔记和头像。</p>
      <div style={{ display: 'flex', gap: 8, alignItems: 'center', marginTop: 10 }}>
        <button
          type="button"
          className="btn btn--primary btn--sm"
          disabled={busy}
          style={busy ? { opacity: 0.6 } : undefined}
          onClick={() => void handleExport()}
        >
          {exporting ? '导出中…' : '导出全部数据'}
        </button>
        <button
          type="button"
          className="btn btn--secondary btn--sm"
          disabled={busy}
          style={busy ? { opacity: 0.6 } : undefined}
          onClick={() => chooser.current?.click()}
        >
          {importing ? '导入中…' : '导入备份'}
        </button>
        <input
          ref={chooser}
          type="file"
          accept=".json,application/json"
          aria-label="选择备份文件"
          hidden
          onChange={(e) => {
            const f = e.target.files?.[0]
            e.target.value = ''
            if (f) void handleImportFile(f)
          }}
        />
        {progress && progress.total > 0 ? (
          <span className="field__help" role="status">{`${progress.name} ${progress.done}/${progress.total}`}</span>
        ) : null}
      </div>
      {cutShort && !importing ? <p className="field__help">{`⚠️ ${cutShortText(cutShort)}`}</p> : null}
    </section>
  )
}
