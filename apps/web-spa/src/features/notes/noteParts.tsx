// Pieces of the new-note page and the note page: the lazily loaded editor,
// the mode tabs and their key, the leave guard and the note body (outline,
// editor and preview in the chosen mode).

import { Suspense, useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { preloadable } from '../../components/lazyPage'
import type { MarkdownEditorHandle, ToolbarAction } from './MarkdownEditor'
import { MarkdownView } from './MarkdownView'
import { parseTocHeadings, type TocHeading } from './markdownToc'
import { TocPanel } from './TocPanel'
import { isEditorSafe } from './largeText'
import { ReadOnlyText } from './ReadOnlyText'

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

export function isMod(e: KeyboardEvent) {
  return (e.ctrlKey || e.metaKey) && !e.altKey
}

/** Ctrl/Cmd+E anywhere on the page cycles the mode. */
export function useModeKey(setMode: (f: (m: NoteMode) => NoteMode) => void) {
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

export { useLeaveGuard } from '../../hooks/useLeaveGuard'

export function ModeTabs({ mode, onMode, hint }: { mode: NoteMode; onMode: (m: NoteMode) => void; hint?: string }) {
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
export function NoteBody({
  body,
  onBody,
  onEdit,
  mode,
  onSave,
  before,
  mergesOutside,
}: {
  body: string
  onBody: (b: string) => void
  onEdit?: () => void
  mode: NoteMode
  onSave?: () => void
  before?: ReactNode
  /** A new body from outside is merged into the editor's text (see MarkdownEditor). */
  mergesOutside?: boolean
}) {
  const [tocOpen, setTocOpen] = useState(false)
  const editorRef = useRef<MarkdownEditorHandle>(null)
  // Preview and outline may trail the typing in a large note (whose text
  // reaches the page only after a pause); the outline is worked out only
  // while it is open.
  const deferred = useDeferredValue(body)
  const previewBody = useHeldWhile(mode === 'edit', deferred)
  const headings = useMemo(() => (tocOpen ? parseTocHeadings(deferred) : []), [tocOpen, deferred])
  // A body the editor cannot take smoothly is shown read-only (the editor is
  // only built when the body is editable).
  const editable = useMemo(() => mode === 'preview' || isEditorSafe(body), [mode, body])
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
                {editable ? (
                  <Suspense fallback={loading}>
                    <MarkdownEditor
                      ref={editorRef}
                      value={body}
                      onChange={onBody}
                      onEdit={onEdit}
                      hideToolbar={mode === 'split'}
                      onSave={onSave}
                      mergesOutside={mergesOutside}
                    />
                  </Suspense>
                ) : (
                  <ReadOnlyText text={body} />
                )}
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
