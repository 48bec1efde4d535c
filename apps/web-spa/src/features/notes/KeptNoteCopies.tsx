// The notes' texts the program kept when it last ended before they were
// stored, whose note is gone since (deleted on another device, the deletion
// brought by a sync pass, or here): such a copy is never offered by its
// note's page, which no longer opens, so it is listed on the notes page to
// be kept as a new note or dropped.  A copy whose note is still there is
// offered when that note opens, and is not listed here.
//
// The list carries the start of each text; the whole is read when it is
// shown or kept.

import { useState } from 'react'
import { useNavigate } from 'react-router'
import { useAdapter, type GoneNoteCopy, type TandrelAdapter } from '../../lib/adapter'
import { useCreateNote } from '../../lib/data/notes'
import { useUserId } from '../../lib/data/start'
import { errorText } from '../../utils/errors'
import { noteSnippet } from '../../utils/noteText'
import { KeptCopiesSection } from './KeptFileCopies'
import { keptAt } from '../../utils/recovery'
import { readRecoveryText } from './noteSaveReducer'
import { storedTitle } from './notes'

export const KEPT_NOTE_COPIES_HINT =
  '程序上次结束时，这些笔记还有没保存的文字，而笔记已在别处删除。点「存为新笔记」留下这些文字，不需要就点「丢弃」。'

export const KEPT_TEXT_GONE = '这段没保存的文字已经不在了。'

/** The title a kept text is listed under: "（无标题）" when blank, "…" when the list carries only its start. */
export const keptTitle = (c: Pick<GoneNoteCopy, 'title' | 'title_cut'>) => (c.title_cut ? `${c.title}…` : storedTitle(c.title))

/** The one line of a kept text's start a row shows, "…" where the text goes on. */
export function keptExcerptLine(c: Pick<GoneNoteCopy, 'excerpt' | 'excerpt_cut'>): string {
  const line = noteSnippet(c.excerpt)
  if (!line) return c.excerpt_cut ? '…' : '（没有正文）'
  return c.excerpt_cut && !line.endsWith('…') ? `${line}…` : line
}

/** A kept text whole, found by its key; it fails when the copy is gone. */
async function wholeKeptText(adapter: TandrelAdapter, key: string): Promise<{ title: string; body: string }> {
  const copy = await adapter.recovery.find(key)
  const kept = copy ? readRecoveryText(copy.text, []) : null
  if (!kept) throw new Error(KEPT_TEXT_GONE)
  return kept.draft
}

/**
 * The kept texts of notes deleted since (`copies`, read by the page with
 * its notes; `reload` reads them again), with 存为新笔记 and 丢弃; nothing
 * when there are none.
 */
export function KeptNoteCopies({ copies, reload }: { copies: GoneNoteCopy[]; reload: () => unknown }) {
  const adapter = useAdapter()
  const userId = useUserId()
  const createNote = useCreateNote()
  const navigate = useNavigate()
  const [error, setError] = useState<string | null>(null)
  // The text shown whole: null while it is read.
  const [reading, setReading] = useState<{ key: string; text: string | null } | null>(null)

  const keepAsNew = async (c: GoneNoteCopy) => {
    if (!userId) return
    setError(null)
    try {
      const whole = await wholeKeptText(adapter, c.key)
      const made = await createNote(userId, { title: storedTitle(whole.title), body: whole.body })
      await adapter.recovery.drop(c.key).catch(() => undefined)
      navigate(`/notes/${encodeURIComponent(made.id)}`)
    } catch (e) {
      setError(`存为新笔记失败：${errorText(e)}`)
      void reload()
    }
  }
  const drop = async (c: GoneNoteCopy) => {
    if (!window.confirm(`丢弃「${keptTitle(c)}」没保存的文字？丢弃后无法找回。`)) return
    await adapter.recovery.drop(c.key).catch(() => undefined)
    await reload()
  }
  const show = async (c: GoneNoteCopy) => {
    if (reading?.key === c.key) return setReading(null)
    setError(null)
    setReading({ key: c.key, text: null })
    try {
      const whole = await wholeKeptText(adapter, c.key)
      setReading((r) => (r?.key === c.key ? { key: c.key, text: whole.body } : r))
    } catch (e) {
      setReading((r) => (r?.key === c.key ? null : r))
      setError(errorText(e))
      void reload()
    }
  }

  if (copies.length === 0) return null
  return (
    <KeptCopiesSection
      name="已删除笔记的未保存文字"
      hint={KEPT_NOTE_COPIES_HINT}
      error={error}
      rows={copies.map((c) => {
        const title = keptTitle(c)
        const open = reading?.key === c.key
        return (
          <li key={c.key}>
            <span className="kept-copies__name">
              <span className="kept-copies__file">{title}</span>
              <span className="kept-copies__gone">笔记已在别处删除</span>
            </span>
            <span className="kept-copies__when">留存于 {keptAt(c.saved_at)}</span>
            <span className="kept-copies__actions">
              <button type="button" className="btn btn--sm btn--primary" onClick={() => void keepAsNew(c)} aria-label={`存为新笔记 ${title}`}>
                存为新笔记
              </button>
              <button type="button" className="btn btn--sm btn--secondary" onClick={() => void drop(c)} aria-label={`丢弃 ${title}`}>
                丢弃
              </button>
            </span>
            <span className="kept-copies__excerpt">
              <span className="kept-copies__snippet">{keptExcerptLine(c)}</span>
              <button
                type="button"
                className="btn btn--sm btn--ghost"
                aria-expanded={open}
                aria-label={`${open ? '收起' : '查看全文'} ${title}`}
                onClick={() => void show(c)}
              >
                {open ? '收起' : '查看全文'}
              </button>
            </span>
            {open && reading?.text === null ? <span className="loading-line kept-copies__text">读取中…</span> : null}
            {open && reading?.text != null ? (
              <textarea className="textarea kept-copies__text" readOnly aria-label={`未保存的文字 ${title}`} value={reading.text} />
            ) : null}
          </li>
        )
      })}
    />
  )
}
