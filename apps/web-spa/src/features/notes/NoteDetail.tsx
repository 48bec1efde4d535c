// "/notes/:id": one note (title, Markdown body in the chosen mode, entity
// links), saved by itself (useNoteAutosave), with copy, export, clone and
// delete.

import { useState } from 'react'
import { Link, useNavigate, useParams, useSearchParams } from 'react-router'
import { useAdapter } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { useCreateNote, useDeleteNote } from '../../lib/data/notes'
import { errorText } from '../../utils/errors'
import { backTarget } from '../../utils/backNavigation'
import { MissingRecord } from '../../components/LoadFailure'
import { exportFileName, saveStatusLabel, storedTitle } from './notes'
import { GraphTab, isGraphTabActive } from '../graph'
import { EntityPicker, useEntityRosters } from './EntityPicker'
import { ModeTabs, NoteBody, useModeKey, type NoteMode } from './noteParts'
import { useNoteAutosave } from './useNoteAutosave'
import './notes-pages.css'

function NoteEditor({ id, userId }: { id: string; userId: string }) {
  const adapter = useAdapter()
  const createNote = useCreateNote()
  const deleteNote = useDeleteNote()
  const navigate = useNavigate()
  const [params] = useSearchParams()
  const [mode, setMode] = useState<NoteMode>('preview')
  const [actionError, setActionError] = useState<string | null>(null)
  const saver = useNoteAutosave(id, userId)
  const { note, loadError, title, body, links, status, lastSaved, failure, gone, notice, persist } = saver
  const rosters = useEntityRosters(adapter, userId, links)

  useModeKey(setMode)

  const copy = async () => {
    const draft = saver.current()
    const text = `# ${storedTitle(draft.title)}\n\n${draft.body}`
    try {
      if (!navigator.clipboard) throw new Error('no clipboard')
      await navigator.clipboard.writeText(text)
      saver.flashSaved()
    } catch {
      window.prompt('复制失败，手动复制：', text)
    }
  }

  const exportMd = async () => {
    try {
      const ok = await persist(true)
      if (!ok) throw new Error(saver.lastFailure())
      const path = await adapter.md.saveDialog(exportFileName(title))
      if (!path) return
      await adapter.md.exportNoteAsMd(userId, id, path)
      window.alert(`已导出到：\n${path}\n\n文件的修改时间已设为笔记的导入时间，下次导入库走快速路径。`)
    } catch (e) {
      window.alert(`导出失败：${errorText(e)}`)
    }
  }

  const remove = async () => {
    if (!window.confirm('确定删除这条笔记？此操作不可恢复。')) return
    setActionError(null)
    try {
      await persist(true)
      await deleteNote(userId, id)
      saver.release()
      navigate('/notes')
    } catch (e) {
      setActionError(`删除失败：${errorText(e)}`)
    }
  }

  const saveAsNew = async () => {
    setActionError(null)
    const { title, body, links } = saver.current()
    try {
      const n = await createNote(userId, { title: storedTitle(title), body, entity_links: links })
      saver.release()
      navigate(`/notes/${encodeURIComponent(n.id)}`)
    } catch (e) {
      setActionError(errorText(e))
    }
  }

  if (note === undefined) {
    return <div className="page">{loadError ? <div className="error-banner" role="alert">加载失败：{loadError}</div> : <p className="loading-line">加载中…</p>}</div>
  }
  if (note === null) {
    return <MissingRecord kind="笔记" back="/notes" backLabel="返回笔记" />
  }

  const onGraph = isGraphTabActive(params)
  const back = backTarget(params.get('from'), '/notes')
  return (
    <div className="page note-page">
      <div className="note-page__head">
        <Link to={back.to} className="note-page__back">
          {back.label}
        </Link>
        <span className={`note-detail__save-status note-detail__save-status--${status}`} role="status" aria-label="保存状态">
          {saveStatusLabel(status, lastSaved)}
        </span>
        <div className="note-page__tools">
          <button type="button" className="btn btn--sm btn--secondary" title="复制 Markdown 源码到剪贴板" onClick={() => void copy()}>
            复制 MD
          </button>
          <button
            type="button"
            className="btn btn--sm btn--secondary"
            title="导出为本地 .md 文件；文件的修改时间设为笔记的导入时间，下次导入走快速路径"
            onClick={() => void exportMd()}
          >
            导出 .md
          </button>
          <Link to={`/notes/new?clone_from=${encodeURIComponent(id)}`} className="btn btn--sm btn--secondary">
            克隆
          </Link>
          <button type="button" className="btn btn--sm btn--danger" onClick={() => void remove()}>
            删除
          </button>
        </div>
      </div>
      {actionError ? (
        <div className="error-banner" role="alert">
          {actionError}
        </div>
      ) : null}
      <GraphTab center={{ type: 'note', id }} />
      {onGraph ? null : (
        <>
          {notice ? (
            <p className="note-page__notice" role="status">
              {notice}
            </p>
          ) : null}
          <input className="note-page__title" placeholder="标题" aria-label="标题" value={title} onChange={(e) => saver.onTitle(e.target.value)} />
          <ModeTabs mode={mode} onMode={setMode} hint="Ctrl+E 切换 · 自动保存" />
          <NoteBody body={body} onBody={saver.onBody} onEdit={saver.changed} mode={mode} onSave={() => void persist(true)} mergesOutside />
          <section className="note-page__links" aria-label="关联实体">
            <h2>关联实体</h2>
            <EntityPicker value={links} onChange={saver.onLinks} rosters={rosters} />
          </section>
          {failure ? (
            <div className="note-page__failure">
              <p className="danger" role="alert">
                {failure}
              </p>
              {gone ? (
                <button type="button" className="btn btn--sm btn--primary" onClick={() => void saveAsNew()}>
                  另存为新笔记
                </button>
              ) : null}
            </div>
          ) : null}
        </>
      )}
    </div>
  )
}

/** "/notes/:id": one note, saved automatically. */
export function NoteDetail() {
  const { id = '' } = useParams()
  const userId = useUserId()
  if (!userId) return <p className="loading-line">加载中…</p>
  // A new id is a new page: the old one flushes its edits to its own note.
  return <NoteEditor key={id} id={id} userId={userId} />
}

export default NoteDetail
