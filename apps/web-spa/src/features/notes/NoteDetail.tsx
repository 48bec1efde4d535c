// The new-note page and the note page: title, Markdown body (editor,
// preview or both), outline, entity links; the note page saves by itself.

import {
  Suspense,
  useCallback,
  useDeferredValue,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react'
import { Link, useBlocker, useNavigate, useParams, useSearchParams } from 'react-router'
import { EntityPicker, useEntityRosters } from './EntityPicker'
import { GraphTab, isGraphTabActive } from '../graph'
import type { MarkdownEditorHandle, ToolbarAction } from './MarkdownEditor'
import { MarkdownView } from './MarkdownView'
import { TocPanel } from './TocPanel'
import { useAdapter, type Note, type NoteEntityLink, type NoteEntityType } from '../../lib/adapter'
import { useUserId } from '../../lib/auth'
import { errorText } from '../../lib/errors'
import { registerFlush } from '../../lib/flush'
import { flushPendingEdits } from './pendingEdits'
import { parseTocHeadings, type TocHeading } from './markdownToc'
import {
  ENTITY_LABELS,
  exportFileName,
  NOTE_TEMPLATES,
  saveStatusLabel,
  storedTitle,
  titleFromBody,
  type SaveStatus,
} from '../../lib/notes'
import './notes-pages.css'
import { preloadable } from '../../components/lazyPage'

// The editor (CodeMirror) is a chunk of its own, loaded when an editor first shows.
const MarkdownEditor = preloadable(() => import('./MarkdownEditor'))
const EditorToolbar = preloadable<{ onAction: (a: ToolbarAction) => void }>(() => import('./MarkdownEditor').then((m) => ({ default: m.EditorToolbar })))

/** Fetches the editor's chunk ahead (the note page opens in preview). */
export function preloadEditor(): Promise<void> {
  return Promise.all([MarkdownEditor.preload(), EditorToolbar.preload()]).then(() => undefined)
}

export type NoteMode = 'edit' | 'split' | 'preview'
const NEXT_MODE: Record<NoteMode, NoteMode> = { edit: 'split', split: 'preview', preview: 'edit' }

export const DELETED_ELSEWHERE = '这条笔记已被删除，修改尚未保存。'

function isMod(e: KeyboardEvent) {
  return (e.ctrlKey || e.metaKey) && !e.altKey
}

/** Ctrl/Cmd+E anywhere on the page cycles the mode. */
function useModeKey(setMode: (f: (m: NoteMode) => NoteMode) => void) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isMod(e) || e.shiftKey || e.key.toLowerCase() !== 'e') return
      e.preventDefault()
      setMode((m) => NEXT_MODE[m])
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [setMode])
}

/** Asks before leaving while the guard holds; the check runs after an optional flush. */
function useLeaveGuard(shouldBlock: () => boolean, decide: () => Promise<boolean>) {
  const blocker = useBlocker(() => shouldBlock())
  useEffect(() => {
    if (blocker.state !== 'blocked') return
    let active = true
    void decide().then((go) => {
      if (!active) return
      if (go) blocker.proceed()
      else blocker.reset()
    })
    return () => {
      active = false
    }
  }, [blocker, decide])
}

function ModeTabs({ mode, onMode, hint }: { mode: NoteMode; onMode: (m: NoteMode) => void; hint?: string }) {
  const tabs: [NoteMode, string][] = [
    ['edit', '编辑'],
    ['split', '分屏'],
    ['preview', '预览'],
  ]
  return (
    <div className="note-modes">
      <div role="tablist" aria-label="模式">
        {tabs.map(([m, label]) => (
          <button
            key={m}
            type="button"
            role="tab"
            aria-selected={mode === m}
            className={mode === m ? 'is-active' : ''}
            title={`${label} (Ctrl+E)`}
            onClick={() => onMode(m)}
          >
            {label}
          </button>
        ))}
      </div>
      {hint ? <span className="note-modes__hint">{hint}</span> : null}
    </div>
  )
}

/** The value, except while `held`: then the one it had when the hold began. */
function useHeldWhile<T>(held: boolean, value: T): T {
  const last = useRef(value)
  if (!held) last.current = value
  return last.current
}

/** Outline, editor and preview of a note body in the chosen mode. */
function NoteBody({
  body,
  onBody,
  onEdit,
  mode,
  onSave,
  before,
}: {
  body: string
  onBody: (b: string) => void
  onEdit?: () => void
  mode: NoteMode
  onSave?: () => void
  before?: ReactNode
}) {
  const [tocOpen, setTocOpen] = useState(false)
  const editorRef = useRef<MarkdownEditorHandle>(null)
  // Preview and outline may trail the typing in a large note (whose text
  // reaches the page only after a pause); the outline is worked out only
  // while it is open.
  const deferred = useDeferredValue(body)
  const previewBody = useHeldWhile(mode === 'edit', deferred)
  const headings = useMemo(() => (tocOpen ? parseTocHeadings(deferred) : []), [tocOpen, deferred])
  const pick = (h: TocHeading) => {
    if (mode === 'preview') return
    editorRef.current?.scrollToLine(h.line)
    editorRef.current?.focus()
  }
  const runAction = (a: ToolbarAction) => editorRef.current?.runAction(a)
  const loading = <div className="loading-line">加载中…</div>
  return (
    <>
      {before}
      <div className={`note-body note-body--${mode}`}>
        <TocPanel headings={headings} open={tocOpen} onToggle={setTocOpen} onPick={pick} />
        <div className="note-body__panes">
          {mode === 'split' ? (
            <Suspense fallback={null}>
              <EditorToolbar onAction={runAction} />
            </Suspense>
          ) : null}
          <div className="note-body__row">
            {mode !== 'preview' ? (
              <div className="note-body__editor">
                <Suspense fallback={loading}>
                  <MarkdownEditor
                    ref={editorRef}
                    value={body}
                    onChange={onBody}
                    onEdit={onEdit}
                    hideToolbar={mode === 'split'}
                    onSave={onSave}
                  />
                </Suspense>
              </div>
            ) : null}
            {/* Hidden rather than unmounted in edit mode: tearing down (and
                later building again) the DOM of a large note's preview holds
                the page just as typing starts.  Hidden, it keeps the text it
                last showed. */}
            <div className="note-body__preview" hidden={mode === 'edit'}>
              <MarkdownView body={previewBody} />
            </div>
          </div>
        </div>
      </div>
    </>
  )
}

const LINK_PARAMS: [string, NoteEntityType][] = ENTITY_LABELS.map(([k]) => [`link_${k}`, k])

/** "/notes/new": a note that exists once saved. */
export function NoteNew() {
  const adapter = useAdapter()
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
    Promise.all([adapter.notes.get(userId, cloneFrom), adapter.notes.listEntityLinks(userId, cloneFrom)])
      .then(([note, noteLinks]) => {
        if (!active || !note) return
        setBody(note.body)
        setLinks(Array.isArray(noteLinks) ? noteLinks : [])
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

  const guard = useCallback(async () => window.confirm('新笔记尚未保存，确定离开？'), [])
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
      const note = await adapter.notes.create(userId, { title: storedTitle(title), body, entity_links: links })
      saved.current = true
      navigate(`/notes/${encodeURIComponent(note.id)}`)
    } catch (e) {
      setError(errorText(e))
      setSaving(false)
    }
  }

  const applyTemplate = (t: (typeof NOTE_TEMPLATES)[number]) => {
    setBody(t.body(new Date().toLocaleString('zh-CN')))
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
        <Link to="/notes" className="btn btn--secondary">
          取消
        </Link>
        <button type="button" className="btn btn--primary" disabled={saving} onClick={() => void save()}>
          {saving ? '保存中…' : '保存'}
        </button>
      </div>
    </div>
  )
}

interface Draft {
  title: string
  body: string
  links: NoteEntityLink[]
}

function NoteEditor({ id, userId }: { id: string; userId: string }) {
  const adapter = useAdapter()
  const navigate = useNavigate()
  const [params] = useSearchParams()
  const [note, setNote] = useState<Note | null | undefined>(undefined)
  const [loadError, setLoadError] = useState<string | null>(null)
  const [title, setTitle] = useState('')
  const [body, setBody] = useState('')
  const [links, setLinks] = useState<NoteEntityLink[]>([])
  const [mode, setMode] = useState<NoteMode>('preview')
  const [status, setStatus] = useState<SaveStatus>('idle')
  const [lastSaved, setLastSaved] = useState<number | null>(null)
  const [failure, setFailure] = useState<string | null>(null)
  const [gone, setGone] = useState(false)
  const [actionError, setActionError] = useState<string | null>(null)
  const rosters = useEntityRosters(adapter, userId, links)
  const [, tick] = useState(0)

  const draft = useRef<Draft>({ title, body, links })
  draft.current = { title, body, links }
  const dirty = useRef(false)
  const loaded = useRef(false)
  const timer = useRef<number | undefined>(undefined)
  const counter = useRef(0)
  const queued = useRef<Draft | null>(null)
  const running = useRef<Promise<boolean> | null>(null)
  const lastFailure = useRef('')
  const alive = useRef(true)

  useModeKey(setMode)

  useEffect(() => {
    let active = true
    Promise.all([adapter.notes.get(userId, id), adapter.notes.listEntityLinks(userId, id)])
      .then(([n, l]) => {
        if (!active) return
        setNote(n ?? null)
        if (n) {
          setTitle(n.title)
          setBody(n.body)
          setLinks(Array.isArray(l) ? l : [])
          loaded.current = true
        }
      })
      .catch((e) => {
        if (active) setLoadError(errorText(e))
      })
    return () => {
      active = false
    }
  }, [adapter, userId, id])

  // The label's "N 秒前" moves on while the page stays open.
  useEffect(() => {
    const t = window.setInterval(() => tick((n) => n + 1), 5000)
    return () => window.clearInterval(t)
  }, [])

  const drain = useCallback(async (): Promise<boolean> => {
    let ok = true
    while (queued.current) {
      const snap = queued.current
      queued.current = null
      const mine = ++counter.current
      setStatus('saving')
      setFailure(null)
      try {
        const res = await adapter.notes.update(userId, id, {
          id,
          title: storedTitle(snap.title),
          body: snap.body,
          entity_links: snap.links,
        })
        if (!res) {
          const err = new Error(DELETED_ELSEWHERE)
          ;(err as Error & { gone?: boolean }).gone = true
          throw err
        }
        ok = true
        if (mine === counter.current) {
          setNote(res)
          setLastSaved(Date.now())
          setStatus('saved')
        }
      } catch (e) {
        ok = false
        // A snapshot queued behind this one holds every edit (it is the whole
        // draft): its outcome decides.  With none, the edits stay unsaved.
        if (!queued.current) dirty.current = true
        lastFailure.current = errorText(e)
        if (mine === counter.current) {
          setStatus('error')
          setFailure(lastFailure.current)
          if ((e as { gone?: boolean }).gone) setGone(true)
        }
      }
    }
    return ok
  }, [adapter, userId, id])

  /** Saves the edits (always when forced); resolves true when the note on disk matches them. */
  const persist = useCallback(
    (force = false): Promise<boolean> => {
      flushPendingEdits()
      if (!loaded.current) return Promise.resolve(true)
      window.clearTimeout(timer.current)
      timer.current = undefined
      if (!force && !dirty.current) return running.current ?? Promise.resolve(true)
      queued.current = { ...draft.current }
      dirty.current = false
      if (!running.current) {
        running.current = drain().finally(() => {
          running.current = null
        })
      }
      return running.current
    },
    [drain],
  )

  const changed = () => {
    if (!loaded.current) return
    dirty.current = true
    window.clearTimeout(timer.current)
    timer.current = window.setTimeout(() => void persist(false), 3000)
  }
  const onTitle = (t: string) => {
    setTitle(t)
    draft.current = { ...draft.current, title: t }
    changed()
  }
  // The editor reports each change at once (onEdit: dirty, autosave timer)
  // and hands the text over, for a large note after a pause in typing.
  const onBody = (b: string) => {
    setBody(b)
    draft.current = { ...draft.current, body: b }
  }
  const onLinks = (l: NoteEntityLink[]) => {
    setLinks(l)
    draft.current = { ...draft.current, links: l }
    changed()
  }

  // Flush when the page is hidden or left, and before the program quits.
  useEffect(() => {
    const flush = () => void persist(false)
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') flush()
    }
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (dirty.current) e.preventDefault()
    }
    window.addEventListener('pagehide', flush)
    document.addEventListener('visibilitychange', onVisibility)
    window.addEventListener('beforeunload', onBeforeUnload)
    const unregister = registerFlush(() => persist(false))
    return () => {
      window.removeEventListener('pagehide', flush)
      document.removeEventListener('visibilitychange', onVisibility)
      window.removeEventListener('beforeunload', onBeforeUnload)
      unregister()
    }
  }, [persist])

  useEffect(() => {
    alive.current = true
    return () => {
      alive.current = false
      // Leaving (or opening another note here) saves pending edits to this note.
      if (dirty.current || timer.current !== undefined) void persist(false)
    }
  }, [persist])

  // Ctrl/Cmd+S outside the editor (the editor reports its own).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isMod(e) || e.shiftKey || e.key.toLowerCase() !== 's') return
      e.preventDefault()
      if ((e.target as Element | null)?.closest?.('.md-editor-host')) return
      void persist(true)
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [persist])

  const decide = useCallback(async () => {
    const ok = await persist(false)
    return ok || window.confirm(`笔记保存失败：${lastFailure.current}。仍要离开吗？`)
  }, [persist])
  useLeaveGuard(() => dirty.current || timer.current !== undefined || running.current !== null, decide)

  const copy = async () => {
    flushPendingEdits()
    const text = `# ${storedTitle(draft.current.title)}\n\n${draft.current.body}`
    try {
      if (!navigator.clipboard) throw new Error('no clipboard')
      await navigator.clipboard.writeText(text)
      setStatus('saved')
      setLastSaved(Date.now())
      window.setTimeout(() => {
        if (alive.current) setStatus((s) => (s === 'saved' ? 'idle' : s))
      }, 1500)
    } catch {
      window.prompt('复制失败，手动复制：', text)
    }
  }

  const exportMd = async () => {
    try {
      const ok = await persist(true)
      if (!ok) throw new Error(lastFailure.current)
      const path = await adapter.md.saveDialog(exportFileName(title))
      if (!path) return
      await adapter.md.exportNoteAsMd(userId, id, path)
      window.alert(`已导出到:\n${path}\n\n文件 mtime 已设为笔记 imported_at，下次导入库走快速路径。`)
    } catch (e) {
      window.alert(`导出失败: ${errorText(e)}`)
    }
  }

  const remove = async () => {
    if (!window.confirm('确定删除这条笔记？此操作不可恢复。')) return
    setActionError(null)
    try {
      await persist(true)
      await adapter.notes.delete(userId, id)
      dirty.current = false
      loaded.current = false
      navigate('/notes')
    } catch (e) {
      setActionError(`删除失败: ${errorText(e)}`)
    }
  }

  const saveAsNew = async () => {
    setActionError(null)
    flushPendingEdits()
    const { title, body, links } = draft.current
    try {
      const n = await adapter.notes.create(userId, { title: storedTitle(title), body, entity_links: links })
      dirty.current = false
      loaded.current = false
      window.clearTimeout(timer.current)
      timer.current = undefined
      navigate(`/notes/${encodeURIComponent(n.id)}`)
    } catch (e) {
      setActionError(errorText(e))
    }
  }

  if (note === undefined) {
    return <div className="page">{loadError ? <div className="error-banner" role="alert">加载失败: {loadError}</div> : <p className="loading-line">加载中…</p>}</div>
  }
  if (note === null) {
    return (
      <div className="page note-page note-page--missing">
        <p>笔记不存在或已被删除。</p>
        <Link to="/notes" className="btn btn--secondary">
          返回列表
        </Link>
      </div>
    )
  }

  const onGraph = isGraphTabActive(params)
  return (
    <div className="page note-page">
      <div className="note-page__head">
        <Link to="/notes" className="note-page__back">
          ← 返回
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
            title="导出为本地 .md 文件；文件 mtime = imported_at，下次导入走快速路径"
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
          <input className="note-page__title" placeholder="标题" aria-label="标题" value={title} onChange={(e) => onTitle(e.target.value)} />
          <ModeTabs mode={mode} onMode={setMode} hint="Ctrl+E 切换 · 自动保存" />
          <NoteBody body={body} onBody={onBody} onEdit={changed} mode={mode} onSave={() => void persist(true)} />
          <section className="note-page__links" aria-label="关联实体">
            <h2>关联实体</h2>
            <EntityPicker value={links} onChange={onLinks} rosters={rosters} />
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
