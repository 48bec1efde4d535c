// "/notes/new": a new note, stored when saved: title, Markdown body (editor,
// preview or both), templates to start from, entity links; opened from a
// note's 克隆 it starts as a copy of that note.

import { useCallback, useEffect, useRef, useState } from 'react'
import { Link, useNavigate, useSearchParams } from 'react-router'
import { useAdapter, type NoteEntityLink, type NoteEntityType } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { readNote, useCreateNote } from '../../lib/data/notes'
import { errorText } from '../../utils/errors'
import { ENTITY_LABELS, NOTE_TEMPLATES, storedTitle, titleFromBody } from './notes'
import { EntityPicker, useEntityRosters } from './EntityPicker'
import { ModeTabs, NoteBody, useLeaveGuard, useModeKey, type NoteMode } from './noteParts'
import { flushPendingEdits } from './pendingEdits'
import { LEAVE_QUESTION, useFormCancel } from '../../hooks/useLeaveGuard'
import { useQuitGuard } from '../../hooks/useUnsavedInput'
import './notes-pages.css'
import { formatDateTime } from '../../utils/dates'

const LINK_PARAMS: [string, NoteEntityType][] = ENTITY_LABELS.map(([k]) => [`link_${k}`, k])

/** "/notes/new": a note that exists once saved. */
export function NoteNew() {
  const adapter = useAdapter()
  const createNote = useCreateNote()
  const userId = useUserId()
  const navigate = useNavigate()
  const [params] = useSearchParams()
  const [title, setTitle] = useState('')
  const [titleTyped, setTitleTyped] = useState(false)
  const [body, setBody] = useState('')
  const [links, setLinks] = useState<NoteEntityLink[]>(() =>
    LINK_PARAMS.flatMap(([p, kind]) => {
      const v = params.get(p)
      return v ? [{ entity_type: kind, entity_id: v }] : []
    }),
  )
  const [mode, setMode] = useState<NoteMode>('split')
  const [error, setError] = useState<string | null>(null)
  const [saving, setSaving] = useState(false)
  const saved = useRef(false)
  const rosters = useEntityRosters(adapter, userId, links)
  const cloneFrom = params.get('clone_from')
  const draft = useRef({ title, body })
  draft.current = { title, body }

  useModeKey(setMode)

  useEffect(() => {
    if (!cloneFrom || !userId) return
    let active = true
    readNote(adapter, userId, cloneFrom)
      .then(({ note, links: noteLinks }) => {
        if (!active || !note) return
        setBody(note.body)
        setLinks(noteLinks)
      })
      .catch(() => undefined)
    return () => {
      active = false
    }
  }, [adapter, userId, cloneFrom])

  const onBody = (b: string) => {
    setBody(b)
    const t = titleTyped ? draft.current.title : (titleFromBody(b) ?? '')
    if (!titleTyped) setTitle(t)
    draft.current = { title: t, body: b }
  }

  // Quitting with a new note typed and not saved asks; an end that cannot
  // ask keeps it, offered when "/notes/new" next opens.
  useQuitGuard(
    !saved.current && (title.trim() !== '' || body.trim() !== ''),
    {
      snapshot: () => {
        flushPendingEdits()
        return draft.current
      },
      restore: (kept: { title?: unknown; body?: unknown }) => {
        const t = typeof kept.title === 'string' ? kept.title : ''
        const b = typeof kept.body === 'string' ? kept.body : ''
        setTitle(t)
        setTitleTyped(t !== '')
        setBody(b)
        draft.current = { title: t, body: b }
      },
    },
    () => saved.current,
  )
  const guard = useCallback(async () => window.confirm(LEAVE_QUESTION), [])
  const cancel = useFormCancel('/notes')
  useLeaveGuard(() => {
    flushPendingEdits()
    return !saved.current && (draft.current.title.trim() !== '' || draft.current.body.trim() !== '')
  }, guard)

  const save = async () => {
    if (saving) return
    flushPendingEdits()
    const { title, body } = draft.current
    if (title.trim() === '' && body.trim() === '') {
      setError('标题或正文不能为空')
      return
    }
    if (!userId) {
      setError('未登录')
      return
    }
    setSaving(true)
    setError(null)
    try {
      const note = await createNote(userId, { title: storedTitle(title), body, entity_links: links })
      saved.current = true
      navigate(`/notes/${encodeURIComponent(note.id)}`)
    } catch (e) {
      setError(errorText(e))
      setSaving(false)
    }
  }

  const applyTemplate = (t: (typeof NOTE_TEMPLATES)[number]) => {
    setBody(t.body(formatDateTime(new Date())))
    setTitle(t.title)
    setTitleTyped(true)
  }

  return (
    <div className="page note-page">
      <div className="note-page__head">
        <Link to="/notes" className="note-page__back">
          ← 返回
        </Link>
        <h1>新建笔记</h1>
      </div>
      <input
        className="note-page__title"
        placeholder="标题（可选，留空则填「（无标题）」）"
        aria-label="标题"
        autoFocus
        value={title}
        onChange={(e) => {
          setTitle(e.target.value)
          setTitleTyped(e.target.value.trim() !== '')
        }}
      />
      <ModeTabs mode={mode} onMode={setMode} />
      <NoteBody
        body={body}
        onBody={onBody}
        mode={mode}
        onSave={() => void save()}
        before={
          mode !== 'preview' && body.trim() === '' ? (
            <div className="note-templates">
              <span>快速开始：</span>
              {NOTE_TEMPLATES.map((t) => (
                <button key={t.key} type="button" className="btn btn--sm btn--secondary" onClick={() => applyTemplate(t)}>
                  {t.icon} {t.title}
                </button>
              ))}
            </div>
          ) : null
        }
      />
      <section className="note-page__links" aria-label="关联实体">
        <h2>关联实体</h2>
        <EntityPicker value={links} onChange={setLinks} rosters={rosters} />
      </section>
      {error ? (
        <p className="danger" role="alert">
          {error}
        </p>
      ) : null}
      <div className="note-page__actions">
        <button type="button" className="btn btn--secondary" onClick={cancel}>
          取消
        </button>
        <button type="button" className="btn btn--primary" disabled={saving} onClick={() => void save()}>
          {saving ? '保存中…' : '保存'}
        </button>
      </div>
    </div>
  )
}

export default NoteNew
