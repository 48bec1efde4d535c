// The Markdown source editor: CodeMirror with the program's toolbar, key
// bindings, selection toolbar, slash menu, counters and live preview.

// First: the editor's parser looks for requestIdleCallback when it loads.
import '../../platform/idleCallback'
import { history, historyKeymap, defaultKeymap, indentWithTab } from '@codemirror/commands'
import {
  bracketMatching,
  defaultHighlightStyle,
  indentOnInput,
  LanguageSupport,
  syntaxHighlighting,
} from '@codemirror/language'
import { markdownKeymap, markdownLanguage, pasteURLAsLink } from '@codemirror/lang-markdown'
import { Compartment, EditorSelection, EditorState, Prec, Transaction, type Extension } from '@codemirror/state'
import {
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
} from '@codemirror/view'
import { useEffect, useImperativeHandle, useMemo, useRef, useState, type Ref } from 'react'
import { markdownPreview } from './cmMdPreview'
import { cspNonce } from './cspNonce'
import { isImeComposing, isTabKey } from '../../utils/ime'
import { registerPendingEdit } from './pendingEdits'
import { lineChanges } from './noteMerge'
import {
  clearFormatting,
  countText,
  moveSelectedLines,
  runToolbarAction,
  slashChoices,
  slashQuery,
  toggleWrap,
  type SlashChoice,
  type TextCounts,
  type ToolbarAction,
} from './mdCommands'
import './markdown-editor.css'

export type { ToolbarAction }

export interface MarkdownEditorHandle {
  insertAtCursor(text: string): void
  wrapSelection(before: string, after?: string): void
  replaceLine(text: string): void
  focus(): void
  getView(): EditorView | null
  runAction(action: ToolbarAction): void
  scrollToLine(line: number): void
}

/**
 * From this length on, the whole text reaches `onChange` only after a pause
 * in typing (copying a megabyte on every key would slow typing down), while
 * `onEdit` still reports every change at once.  `flushPendingEdits()` hands
 * a pending text over at once; leaving the editor does too.
 */
export const LARGE_TEXT_CHARS = 50_000
/** The pause in typing after which a large text is handed out. */
export const LARGE_TEXT_PAUSE_MS = 300

/**
 * From this length on the editor works on plain text: no Markdown reading,
 * so no highlighting and no live preview.  The reading of a paragraph is
 * done again whole on every key inside it, and a text of short lines with
 * no blank line between them is one paragraph: megabytes of it held the
 * window for seconds at each key.
 */
export const PLAIN_TEXT_CHARS = 500_000

// The Markdown reading and what stands on it, in and out as one piece.
const MARKDOWN: Extension = [new LanguageSupport(markdownLanguage), pasteURLAsLink, markdownPreview]
const readsMarkdown = (length: number) => length <= PLAIN_TEXT_CHARS

export interface MarkdownEditorProps {
  value: string
  /** The whole text after a change made in the editor (for a large text, after a pause). */
  onChange: (text: string) => void
  /** Called at once on every change made in the editor, before its text reaches `onChange`. */
  onEdit?: () => void
  readOnly?: boolean
  minHeight?: number
  hideToolbar?: boolean
  showWordCount?: boolean
  onSave?: () => boolean | void
  /**
   * A new `value` from outside goes in as changes at the lines that differ
   * (changes made elsewhere merged into the text): the caret, the selection
   * and the undo history stay.  Without it, the text is replaced whole.
   */
  mergesOutside?: boolean
  ref?: Ref<MarkdownEditorHandle>
}

type ToolbarItem = { label: string; title: string; action: ToolbarAction } | 'sep'

const wrap = (m: string): ToolbarAction => ({ kind: 'wrap', before: m, after: m })

export const TOOLBAR_ITEMS: ToolbarItem[] = [
  { label: 'H1', title: '一级标题', action: { kind: 'lineApply', prefix: '# ' } },
  { label: 'H2', title: '二级标题', action: { kind: 'lineApply', prefix: '## ' } },
  { label: 'H3', title: '三级标题', action: { kind: 'lineApply', prefix: '### ' } },
  'sep',
  { label: 'B', title: '加粗 Ctrl+B', action: wrap('**') },
  { label: 'I', title: '斜体 Ctrl+I', action: wrap('*') },
  { label: 'S', title: '删除线 Ctrl+Shift+X', action: wrap('~~') },
  { label: 'M', title: '高亮 Ctrl+Shift+H', action: wrap('==') },
  { label: '</>', title: '行内代码 Ctrl+Shift+E', action: wrap('`') },
  { label: '{}', title: '代码块', action: { kind: 'codeBlock' } },
  'sep',
  { label: '🔗', title: '链接 Ctrl+K', action: { kind: 'link' } },
  { label: '🖼', title: '图片', action: { kind: 'image' } },
  { label: '❝', title: '引用', action: { kind: 'lineApply', prefix: '> ' } },
  { label: '•', title: '无序列表', action: { kind: 'lineApply', prefix: '- ' } },
  { label: '1.', title: '有序列表', action: { kind: 'lineApply', prefix: '1. ' } },
  { label: '☑', title: '待办', action: { kind: 'lineApply', prefix: '- [ ] ' } },
  { label: '⊞', title: '表格', action: { kind: 'table' } },
  'sep',
  { label: '—', title: '分隔线', action: { kind: 'line', text: '\n---\n' } },
  { label: '×', title: '清除格式 Ctrl+\\', action: { kind: 'clearFormatting' } },
]

const BUBBLE_ITEMS: ToolbarItem[] = [
  TOOLBAR_ITEMS[4],
  TOOLBAR_ITEMS[5],
  TOOLBAR_ITEMS[6],
  TOOLBAR_ITEMS[8],
  'sep',
  TOOLBAR_ITEMS[11],
  TOOLBAR_ITEMS[1],
]

function ToolbarButtons({ items, onAction }: { items: ToolbarItem[]; onAction: (a: ToolbarAction) => void }) {
  return (
    <>
      {items.map((item, i) =>
        item === 'sep' ? (
          <span key={i} className="md-editor-toolbar__sep" />
        ) : (
          <button
            key={i}
            type="button"
            className="md-editor-toolbar__btn"
            title={item.title}
            aria-label={item.title}
            // Keep the editor's focus and selection.
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => onAction(item.action)}
          >
            {item.label}
          </button>
        ),
      )}
    </>
  )
}

/** The formatting toolbar alone (the note pages show it above both panes in split mode). */
export function EditorToolbar({ onAction }: { onAction: (a: ToolbarAction) => void }) {
  return (
    <div className="md-editor-toolbar" role="toolbar" aria-label="格式">
      <ToolbarButtons items={TOOLBAR_ITEMS} onAction={onAction} />
    </div>
  )
}

/**
 * Marks the editor's contents as replaced from outside: no change report,
 * and a fresh state (so no undo step leads back to the previous text).
 */
function replaceState(view: EditorView, value: string, extensions: Extension) {
  view.setState(EditorState.create({ doc: value, extensions }))
}

interface SlashState {
  query: string
  from: number
  x: number
  y: number
}

export function MarkdownEditor({
  value,
  onChange,
  readOnly = false,
  minHeight = 360,
  hideToolbar = false,
  showWordCount = true,
  onSave,
  onEdit,
  mergesOutside = false,
  ref,
}: MarkdownEditorProps) {
  const hostRef = useRef<HTMLDivElement>(null)
  const viewRef = useRef<EditorView | null>(null)
  const onChangeRef = useRef(onChange)
  onChangeRef.current = onChange
  const onSaveRef = useRef(onSave)
  onSaveRef.current = onSave
  const onEditRef = useRef(onEdit)
  onEditRef.current = onEdit
  const mergesRef = useRef(mergesOutside)
  mergesRef.current = mergesOutside
  // Set while a text from outside goes in: no edit of the user's.
  const fromOutside = useRef(false)
  // The text the page knows: the last one handed out or received through `value`.
  const knownRef = useRef(value)
  const pendingTimer = useRef<number | undefined>(undefined)
  const readOnlyComp = useMemo(() => new Compartment(), [])
  const languageComp = useMemo(() => new Compartment(), [])
  const [plain, setPlain] = useState(() => !readsMarkdown(value.length))
  const readOnlyRef = useRef(readOnly)
  readOnlyRef.current = readOnly
  const extensionsRef = useRef<Extension | null>(null)
  const [counts, setCounts] = useState<TextCounts>(() => countText(value))
  const [bubble, setBubble] = useState<{ x: number; y: number } | null>(null)
  const [slash, setSlash] = useState<SlashState | null>(null)
  const [active, setActive] = useState(0)
  const slashRef = useRef<SlashState | null>(null)
  slashRef.current = slash
  const suppressKeyUp = useRef(false)
  // Tab indents here; a keyboard user is told how to leave while the editor
  // holds the focus after arriving by keyboard or pressing Tab.
  const [leaveHint, setLeaveHint] = useState(false)
  const byPointer = useRef(false)
  useEffect(() => {
    // The last input was a pointer: a focus arriving now is no keyboard's.
    const pointer = () => (byPointer.current = true)
    const key = () => (byPointer.current = false)
    document.addEventListener('pointerdown', pointer, true)
    document.addEventListener('mousedown', pointer, true)
    document.addEventListener('keydown', key, true)
    return () => {
      document.removeEventListener('pointerdown', pointer, true)
      document.removeEventListener('mousedown', pointer, true)
      document.removeEventListener('keydown', key, true)
    }
  }, [])

  const cancelPending = () => {
    window.clearTimeout(pendingTimer.current)
    pendingTimer.current = undefined
  }

  // Hands the editor's text to the page: the change event, the counters, onChange.
  const deliver = (view: EditorView) => {
    cancelPending()
    const text = view.state.doc.toString()
    knownRef.current = text
    view.dom.dispatchEvent(new CustomEvent('markdown-change', { detail: text }))
    setCounts(countText(text))
    onChangeRef.current(text)
  }

  useEffect(() => {
    const host = hostRef.current
    if (!host) return
    const save = () => {
      const r = onSaveRef.current?.()
      return r !== false
    }
    const extensions: Extension = [
      lineNumbers(),
      highlightActiveLine(),
      highlightActiveLineGutter(),
      drawSelection(),
      history(),
      bracketMatching(),
      indentOnInput(),
      syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({ spellcheck: 'true' }),
      cspNonce ? EditorView.cspNonce.of(cspNonce) : [],
      languageComp.of(readsMarkdown(value.length) ? MARKDOWN : []),
      readOnlyComp.of([EditorState.readOnly.of(readOnlyRef.current), EditorView.editable.of(!readOnlyRef.current)]),
      Prec.highest(
        keymap.of([
          {
            key: 'Mod-s',
            run: save,
            preventDefault: true,
          },
        ]),
      ),
      Prec.high(
        keymap.of([
          { key: 'Mod-b', run: (v) => toggleWrap(v, '**') },
          { key: 'Mod-i', run: (v) => toggleWrap(v, '*') },
          { key: 'Mod-k', run: (v) => toggleWrap(v, '[', '](https://)') },
          { key: 'Mod-Shift-x', run: (v) => toggleWrap(v, '~~') },
          { key: 'Mod-Shift-h', run: (v) => toggleWrap(v, '==') },
          { key: 'Mod-Shift-e', run: (v) => toggleWrap(v, '`') },
          { key: 'Mod-\\', run: clearFormatting },
          { key: 'Mod-Shift-ArrowUp', run: (v) => moveSelectedLines(v, 'up') },
          { key: 'Mod-Shift-ArrowDown', run: (v) => moveSelectedLines(v, 'down') },
        ]),
      ),
      keymap.of([...markdownKeymap, ...defaultKeymap, ...historyKeymap, indentWithTab]),
      EditorView.updateListener.of((u) => {
        // A text that grows past the bound (or shrinks under it) changes
        // how it is read, once this update is over.
        if (u.docChanged && readsMarkdown(u.state.doc.length) !== (languageComp.get(u.state) === MARKDOWN))
          queueMicrotask(() => syncLanguage(u.view))
        if (!u.docChanged || fromOutside.current) return
        onEditRef.current?.()
        if (u.state.doc.length < LARGE_TEXT_CHARS) deliver(u.view)
        else {
          window.clearTimeout(pendingTimer.current)
          pendingTimer.current = window.setTimeout(() => deliver(u.view), LARGE_TEXT_PAUSE_MS)
        }
      }),
    ]
    extensionsRef.current = extensions
    const view = new EditorView({ parent: host, state: EditorState.create({ doc: value, extensions }) })
    viewRef.current = view
    const flush = () => {
      if (pendingTimer.current !== undefined) deliver(view)
    }
    const unregister = registerPendingEdit(flush)
    return () => {
      // Nothing typed is lost when the editor goes away mid-pause.
      flush()
      unregister()
      view.destroy()
      viewRef.current = null
    }
    // The view is built once; later inputs reach it through the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

  // Markdown is read in a text up to the bound only.
  function syncLanguage(view: EditorView) {
    const reads = readsMarkdown(view.state.doc.length)
    setPlain(!reads)
    if (reads !== (languageComp.get(view.state) === MARKDOWN)) view.dispatch({ effects: languageComp.reconfigure(reads ? MARKDOWN : []) })
  }

  // A new value from outside replaces the text without counting as an edit.
  useEffect(() => {
    const view = viewRef.current
    if (!view || !extensionsRef.current) return
    // The page echoing the editor's own text (perhaps while newer typing
    // waits to be handed out) is no replacement.
    if (value === knownRef.current) return
    knownRef.current = value
    if (view.state.doc.toString() === value) return
    // The page's text wins over typing not handed out yet.
    cancelPending()
    if (mergesRef.current) {
      fromOutside.current = true
      try {
        view.dispatch({ changes: lineChanges(view.state.doc.toString(), value), annotations: Transaction.addToHistory.of(false) })
      } finally {
        fromOutside.current = false
      }
      setCounts(countText(value))
      syncLanguage(view)
      return
    }
    replaceState(view, value, extensionsRef.current)
    syncLanguage(view)
    const ro = readOnlyRef.current
    view.dispatch({ effects: readOnlyComp.reconfigure([EditorState.readOnly.of(ro), EditorView.editable.of(!ro)]) })
    setCounts(countText(value))
    setSlash(null)
    setBubble(null)
  }, [value])

  useEffect(() => {
    const view = viewRef.current
    if (!view) return
    view.dispatch({ effects: readOnlyComp.reconfigure([EditorState.readOnly.of(readOnly), EditorView.editable.of(!readOnly)]) })
    if (readOnly) {
      setSlash(null)
      setBubble(null)
    }
  }, [readOnly, readOnlyComp])

  const withView = (fn: (v: EditorView) => void) => {
    const v = viewRef.current
    if (v) fn(v)
  }

  const runAction = (action: ToolbarAction) =>
    withView((v) => {
      runToolbarAction(v, action)
      v.focus()
    })

  useImperativeHandle(
    ref,
    () => ({
      insertAtCursor: (text) =>
        withView((v) => {
          const head = v.state.selection.main.head
          v.dispatch({ changes: { from: head, insert: text }, selection: EditorSelection.cursor(head + text.length) })
          v.focus()
        }),
      wrapSelection: (before, after) => runAction({ kind: 'wrap', before, after: after ?? before }),
      replaceLine: (text) =>
        withView((v) => {
          const line = v.state.doc.lineAt(v.state.selection.main.head)
          v.dispatch({ changes: { from: line.from, to: line.to, insert: text }, selection: EditorSelection.cursor(line.from + text.length) })
          v.focus()
        }),
      focus: () => withView((v) => v.focus()),
      getView: () => viewRef.current,
      runAction,
      scrollToLine: (line) =>
        withView((v) => {
          const n = Math.min(Math.max(1, Math.floor(line) + 1), v.state.doc.lines)
          v.dispatch({ effects: EditorView.scrollIntoView(v.state.doc.line(n).from, { y: 'start', yMargin: 16 }) })
        }),
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  )

  // Selection toolbar and slash menu follow key and mouse releases.
  const refreshFloating = () => {
    const v = viewRef.current
    if (!v || readOnlyRef.current) return
    const { state } = v
    const sel = state.selection
    const head = sel.main.head
    const line = state.doc.lineAt(head)
    const q = sel.main.empty ? slashQuery(state.doc.sliceString(line.from, head)) : null
    if (q !== null) {
      const c = v.coordsAtPos(head)
      const W = window.innerWidth
      const Hh = window.innerHeight
      let x = Math.max(4, c?.left ?? 4)
      if (x > W - 220) x = W - 224
      let y = (c?.bottom ?? 0) + 4
      if (y > Hh - 220) y = (c?.top ?? 0) - 220
      if (slashRef.current?.query !== q) setActive(0)
      setSlash({ query: q, from: head - q.length - 1, x, y })
      setBubble(null)
      return
    }
    setSlash(null)
    if (sel.ranges.length === 1 && !sel.main.empty) {
      const a = v.coordsAtPos(sel.main.from)
      const b = v.coordsAtPos(sel.main.to)
      if (!a || !b) {
        setBubble({ x: 80, y: 80 })
        return
      }
      const W = window.innerWidth
      const Hh = window.innerHeight
      const x = Math.min(Math.max((a.left + b.right) / 2, 80), W - 80)
      let y = a.top - 8
      if (y < 80) y = b.bottom + 28
      if (y > Hh - 60) y = Math.max(60, b.bottom - 28)
      setBubble({ x, y })
    } else setBubble(null)
  }

  const pick = (choice: SlashChoice) =>
    withView((v) => {
      const s = slashRef.current
      if (!s) return
      const head = v.state.selection.main.head
      v.dispatch({ changes: { from: s.from, to: head, insert: choice.insert }, selection: EditorSelection.cursor(s.from + choice.insert.length) })
      setSlash(null)
      v.focus()
    })

  const choices = slash ? slashChoices(slash.query) : []

  const onKeyDownCapture = (e: React.KeyboardEvent) => {
    if (isTabKey(e) && !e.altKey && !e.ctrlKey && !e.metaKey && !readOnlyRef.current) setLeaveHint(true)
    if (!slashRef.current || isImeComposing(e)) return
    if (!['ArrowDown', 'ArrowUp', 'Enter', 'Escape'].includes(e.key)) return
    e.preventDefault()
    e.stopPropagation()
    if (e.key === 'ArrowDown') setActive((i) => (i + 1) % choices.length)
    else if (e.key === 'ArrowUp') setActive((i) => (i - 1 + choices.length) % choices.length)
    else if (e.key === 'Enter') pick(choices[Math.min(active, choices.length - 1)])
    else {
      setSlash(null)
      suppressKeyUp.current = true
    }
  }

  const onKeyUp = (e: React.KeyboardEvent) => {
    if (suppressKeyUp.current) {
      suppressKeyUp.current = false
      if (e.key === 'Escape') return
    }
    if (slashRef.current && ['ArrowDown', 'ArrowUp', 'Enter'].includes(e.key)) return
    refreshFloating()
  }

  const showChrome = !readOnly
  let lastGroup = ''
  return (
    <div className="md-editor">
      {showChrome && !hideToolbar ? <EditorToolbar onAction={runAction} /> : null}
      {plain ? (
        <p className="md-editor-plain" role="note">
          文本超过 {PLAIN_TEXT_CHARS.toLocaleString('en-US')} 个字符：按纯文本编辑，不做 Markdown 高亮与实时预览（内容与保存不受影响）。
        </p>
      ) : null}
      <div
        ref={hostRef}
        className="md-editor-host"
        style={{ minHeight }}
        onKeyDownCapture={onKeyDownCapture}
        onKeyUp={onKeyUp}
        onMouseUp={() => refreshFloating()}
        onPointerDown={() => setLeaveHint(false)}
        onFocus={() => {
          if (!byPointer.current && !readOnlyRef.current) setLeaveHint(true)
        }}
        onBlur={(e) => {
          if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setLeaveHint(false)
        }}
      />
      {showChrome && leaveHint ? (
        <div className="md-editor-leave-hint" role="status">
          Tab 键用于缩进；按 Esc 再按 Tab 离开编辑器
        </div>
      ) : null}
      {showChrome && bubble && !slash ? (
        <div className="md-bubble-toolbar" role="toolbar" aria-label="选区格式" style={{ left: bubble.x, top: bubble.y }}>
          <ToolbarButtons
            items={BUBBLE_ITEMS}
            onAction={(a) => {
              runAction(a)
              setBubble(null)
            }}
          />
        </div>
      ) : null}
      {showChrome && slash ? (
        <div className="md-slash-menu" role="listbox" aria-label="插入" style={{ left: slash.x, top: slash.y }} onMouseDown={(e) => e.preventDefault()}>
          {choices.map((c, i) => {
            const head = c.group !== lastGroup ? <div className="md-slash-menu__group-label">{c.group}</div> : null
            lastGroup = c.group
            return (
              <div key={c.key}>
                {head}
                <div role="option" aria-selected={i === active} className={`md-slash-menu__item${i === active ? ' is-active' : ''}`} onClick={() => pick(c)}>
                  <span>{c.label}</span>
                  {c.hint ? <span className="md-slash-menu__hint">{c.hint}</span> : null}
                </div>
              </div>
            )
          })}
        </div>
      ) : null}
      {showChrome && showWordCount ? (
        <div className="md-editor-footer" aria-label="字数统计">
          中文 {counts.chinese}
          <span className="md-editor-footer__sep">·</span>词 {counts.words}
          <span className="md-editor-footer__sep">·</span>字符 {counts.chars}
          <span className="md-editor-footer__sep">·</span>行 {counts.lines}
        </div>
      ) : null}
    </div>
  )
}

export default MarkdownEditor
