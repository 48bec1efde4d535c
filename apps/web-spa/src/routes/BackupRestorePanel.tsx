// The backup card of the settings page: exports the user's data to one JSON
// file and imports such a file.  Inside the desktop shell the backend does
// both (the file written where the save dialog says, projects, notes and
// participants included; the file chosen in the open dialog read by the
// backend from its path, its size checked first, and restored in large
// transactions, its records recognised by their ids, its progress sent as
// events); in a browser the page does them over the service's REST calls,
// with the six lists of its own file read in pieces, every record made anew.

import { useEffect, useRef, useState } from 'react'
import { useQueryClient } from '@tanstack/react-query'
import { useAdapter } from '../lib/adapter'
import {
  BAD_FILE_TEXT,
  LAST_IMPORT_KEY,
  MAX_BACKUP_BYTES,
  TOO_LARGE_TEXT,
  backupFileName,
  cutShortText,
  gatherBackup,
  importBackup,
  importOutcome,
  importPlan,
  importQuestion,
  progressText,
  readBackup,
  readInPieces,
  repeatWarning,
  type BackupFile,
  type ImportProgress,
} from './backup'
import { refreshAfterRestore, useBackupImportNotice } from '../lib/data/backup'
import { errorText } from '../utils/errors'

/**
 * The progress text changes at most this often.  Each change repaints the
 * page, and in the shell a repaint holds up the answers of the bridge: shown
 * per record, it slowed a 5,000-record import about fivefold.
 */
export const PROGRESS_EVERY_MS = 150

type Progress = ImportProgress

/** What a backup holds, in small print: the desktop program's, and the browser's. */
const DESKTOP_HOLDS =
  '备份包含联系人、标签、日程（含参与人）、互动、待办、提醒、项目（含成员）、笔记（含关联）和设置；头像图片不在其中，换电脑时请整个复制数据文件夹。'
const BROWSER_HOLDS = '备份不含项目、笔记和头像。'


export function BackupRestorePanel({ userId }: { userId: string }) {
  const adapter = useAdapter()
  const client = useQueryClient()
  const chooser = useRef<HTMLInputElement>(null)
  const [exporting, setExporting] = useState(false)
  const [importing, setImporting] = useState(false)
  const [progress, setProgress] = useState<Progress | null>(null)
  const busy = exporting || importing
  /** Inside the shell the backend reads the file the open dialog gives; in a browser the page reads it. */
  const inShell = adapter.backup.chooseFile !== undefined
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
        if (path !== null) window.alert(`已导出到：${path}`)
        return
      }
      const payload = await gatherBackup(adapter, userId, new Date())
      const path = await adapter.backup.save(backupFileName(payload.exportedAt), JSON.stringify(payload, null, 2))
      if (path !== null) window.alert(`已导出到：${path}`)
    } catch (e) {
      window.alert(`导出失败：${errorText(e)}`)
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
    await refreshAfterRestore(client)
  }

  /** Each phase shows at once; its steps at most every PROGRESS_EVERY_MS. */
  function progressShower() {
    let phase = ''
    return (p: Progress) => {
      showProgress(p, p.name !== phase || p.done === p.total)
      phase = p.name
    }
  }

  /** Inside the shell: the file chosen in the open dialog; the backend reads it from its path and makes the records. */
  async function importInBackend() {
    const backup = adapter.backup
    if (!backup.chooseFile || !backup.openImportFile || !backup.runImport) return
    setImporting(true)
    try {
      const path = await backup.chooseFile()
      if (path !== null) await importFileInBackend(path)
    } catch (e) {
      window.alert(`导入失败：${errorText(e)}`)
    } finally {
      showProgress(null)
      setImporting(false)
    }
  }

  async function importFileInBackend(path: string) {
    const backup = adapter.backup
    if (!backup.openImportFile || !backup.runImport) return
    const opened = await backup.openImportFile(userId, path, progressShower())
    showProgress(null)
    if ('bad_file' in opened) {
      window.alert(BAD_FILE_TEXT)
      return
    }
    const warning = repeatWarning(await lastImport(), opened.exported_at, true)
    if (!window.confirm(importQuestion(opened.counts, warning))) {
      await backup.closeImport?.(opened.import_id).catch(() => undefined)
      return
    }
    const outcome = await backup.runImport(opened.import_id, progressShower())
    await refreshAfterImport()
    window.alert(importOutcome(outcome))
  }

  async function runImport(file: BackupFile) {
    const plan = importPlan(file)
    const warning = repeatWarning(await lastImport(), file.exportedAt)
    if (!window.confirm(importQuestion(plan.counts, warning))) return
    const { failed } = await importBackup(adapter, userId, file, plan, showProgress)
    await refreshAfterImport()
    window.alert(importOutcome({ total: plan.total, failed, skipped: plan.skipped }))
  }

  /** In a browser: the file from the page's chooser, read in pieces. */
  async function handleImportFile(file: File) {
    if (file.size > MAX_BACKUP_BYTES) {
      window.alert(TOO_LARGE_TEXT)
      return
    }
    setImporting(true)
    try {
      const content = await readInPieces(file, progressShower())
      showProgress(null)
      const parsed = readBackup(JSON.parse(content))
      if (!parsed) {
        window.alert(BAD_FILE_TEXT)
        return
      }
      await runImport(parsed)
    } catch (e) {
      window.alert(`导入失败：${errorText(e)}`)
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
      <p className="field__help">{adapter.backup?.exportAll ? DESKTOP_HOLDS : BROWSER_HOLDS}</p>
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
          onClick={() => (inShell ? void importInBackend() : chooser.current?.click())}
        >
          {importing ? '导入中…' : '导入备份'}
        </button>
        {inShell ? null : (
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
        )}
        {progress && progress.total > 0 ? (
          <span className="field__help" role="status">
            {progressText(progress)}
          </span>
        ) : null}
      </div>
      {cutShort && !importing ? <p className="field__help">{`⚠️ ${cutShortText(cutShort)}`}</p> : null}
    </section>
  )
}
