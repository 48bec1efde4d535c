// The notes' texts the program kept when it last ended before they were
// stored, whose note is gone since (deleted on another device, the deletion
// brought by a sync pass, or here): such a copy is never offered by its
// note's page, which no longer opens, so it is listed on the notes page to
// be kept as a new note or dropped.  A copy whose note is still there is
// offered when that note opens, and is not listed here.

import { useCallback, useEffect, useRef, useState } from 'react'
import { useNavigate } from 'react-router'
import { useAdapter } from '../../lib/adapter'
import { useCreateNote, useNotesRefreshed } from '../../lib/data/notes'
import { useUserId } from '../../lib/data/start'
import { errorText } from '../../utils/errors'
import { noteSnippet } from '../../utils/noteText'
import { KeptCopiesSection } from './KeptFileCopies'
import { keptAt, NOTE_RECOVERY_PREFIX, noteIdOfRecoveryKey } from '../../utils/recovery'
import { readRecoveryText } from './noteSaveReducer'
import { storedTitle } from './notes'

export const KEPT_NOTE_COPIES_HINT =
  '程序上次结束时，这些笔记还有没保存的文字，而笔记已在别处删除。点「存为新笔记」留下这些文字，不需要就点「丢弃」。'

interface GoneNoteCopy {
  key: string
  savedAt: string
  title: string
  body: string
}

/** The kept texts of notes deleted since, with 存为新笔记 and 丢弃; nothing when there are none. */
export function KeptNoteCopies() {
  const adapter = useAdapter()
  const userId = useUserId()
  const createNote = useCreateNote()
  const navigate = useNavigate()
  const [copies, setCopies] = useState<GoneNoteCopy[]>([])
  const [error, setError] = useState<string | null>(null)
  const [reading, setReading] = useState<string | null>(null)
  // Reads may overlap (a pass's refresh during a drop's): the latest stands.
  const loads = useRef(0)

  const load = useCallback(async () => {
    if (!userId) return
    const mine = ++loads.current
    const listed = await adapter.recovery.list(NOTE_RECOVERY_PREFIX).catch(() => [])
    const gone: GoneNoteCopy[] = []
    for (const entry of Array.isArray(listed) ? listed : []) {
      const id = noteIdOfRecoveryKey(entry.key)
      if (!id) continue
      // Only a note that is not there (null); a failed read says nothing.
      const note = await adapter.notes.get(userId, id).catch(() => undefined)
      if (note !== null) continue
      const copy = await adapter.recovery.find(entry.key).catch(() => null)
      const kept = copy ? readRecoveryText(copy.text, []) : null
      if (kept) gone.push({ key: entry.key, savedAt: entry.saved_at, title: kept.draft.title, body: kept.draft.body })
    }
    if (mine === loads.current) setCopies(gone)
  }, [adapter, userId])
  useEffect(() => {
    void load()
  }, [load])
  // A pass that deletes a note while this page stays open lists its text at once.
  useNotesRefreshed(userId, load)

  const keepAsNew = async (c: GoneNoteCopy) => {
    if (!userId) return
    setError(null)
    try {
      const made = await createNote(userId, { title: storedTitle(c.title), body: c.body })
      await adapter.recovery.drop(c.key).catch(() => undefined)
      navigate(`/notes/${encodeURIComponent(made.id)}`)
    } catch (e) {
      setError(`存为新笔记失败：${errorText(e)}`)
    }
  }
  const drop = async (c: GoneNoteCopy) => {
    if (!window.confirm(`丢弃「${storedTitle(c.title)}」没保存的文字？丢弃后无法找回。`)) return
    await adapter.recovery.drop(c.key).catch(() => undefined)
    await load()
  }

  if (copies.length === 0) return null
  return (
    <KeptCopiesSection
      name="已删除笔记的未保存文字"
      hint={KEPT_NOTE_COPIES_HINT}
      error={error}
      rows={copies.map((c) => {
        const title = storedTitle(c.title)
        const open = reading === c.key
        return (
          <li key={c.key}>
            <span className="kept-copies__name">
              <span className="kept-copies__file">{title}</span>
              <span className="kept-copies__gone">笔记已在别处删除</span>
            </span>
            <span className="kept-copies__when">留存于 {keptAt(c.savedAt)}</span>
            <span className="kept-copies__actions">
              <button type="button" className="btn btn--sm btn--primary" onClick={() => void keepAsNew(c)} aria-label={`存为新笔记 ${title}`}>
                存为新笔记
              </button>
              <button type="button" className="btn btn--sm btn--secondary" onClick={() => void drop(c)} aria-label={`丢弃 ${title}`}>
                丢弃
              </button>
            </span>
            <span className="kept-copies__excerpt">
              <span className="kept-copies__snippet">{noteSnippet(c.body) || '（没有正文）'}</span>
              <button
                type="button"
                className="btn btn--sm btn--ghost"
                aria-expanded={open}
                aria-label={`${open ? '收起' : '查看全文'} ${title}`}
                onClick={() => setReading(open ? null : c.key)}
              >
                {open ? '收起' : '查看全文'}
              </button>
            </span>
            {open ? <textarea className="textarea kept-copies__text" readOnly aria-label={`未保存的文字 ${title}`} value={c.body} /> : null}
          </li>
        )
      })}
    />
  )
}
