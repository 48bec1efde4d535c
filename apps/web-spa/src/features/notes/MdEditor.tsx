// "/md-editor": one text file of the disk, read and saved in its own
// encoding, or a document converted to a Markdown file beside it.

import { lazy, Suspense, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react'
import { useBlocker, useLocation, useNavigate } from 'react-router'
import type { MarkdownEditorHandle } from './MarkdownEditor'
import { MarkdownView } from './MarkdownView'
import { TocPanel } from './TocPanel'
import { useAdapter, type MdSeenFile, type MdWriteResult } from '../../lib/adapter'
import { useUserId } from '../../lib/auth'
import { errorText } from '../../lib/errors'
import { parseTocHeadings, type TocHeading } from './markdownToc'
import { flushPendingEdits } from './pendingEdits'
import { MD_EDITOR_PATH, mdChoiceFor, mdOpenOf, mdOpenState, type MdFileChoice } from '../../lib/mdPath'
import { usePageScrollLock } from '../../lib/usePageScrollLock'
import './md-editor.css'

const MarkdownEditor = lazy(() => import('./MarkdownEditor'))

export const LARGE_FILE_BYTES = 1_048_576
export const SAFE_TOTAL_CHARS = 10_000_000
export const SAFE_LINE_CHARS = 500_000
const REPLACEMENT_QUESTION = '文件含无法识别的字符（U+FFFD），保存会永久替换原来的字节。仍要保存吗？'
const LEAVE_QUESTION = '当前文件有未保存的修改，确定离开？'
export const CHANGED_OUTSIDE_QUESTION = '文件已在外部修改，仍要覆盖吗？'
// The backend's refusal of a save over a file changed since it was read.
const CHANGED_ON_DISK = '文件已在外部修改'
/** Said once after a GBK save that wrote characters GBK lacks as references. */
export const outsideGbkNote = (n: number) => `${n} 个字符超出 GBK，已写为 &#…; 形式`

type View = 'edit' | 'preview' | 'split'

/** Whether the editor can take the text: at most 10,000,000 characters and no line above 500,000. */
export function isEditorSafe(text: string): boolean {
  if (text.length > SAFE_TOTAL_CHARS) return false
  let start = 0
  for (;;) {
    const nl = text.indexOf('\n', start)
    const end = nl < 0 ? text.length : nl
    if (end - start > SAFE_LINE_CHARS) return false
    if (nl < 0) return true
    start = nl + 1
  }
}

export const utf8Length = (text: string) => new TextEncoder().encode(text).length
const kb = (bytes: number) => (bytes / 1024).toFixed(1)
const fileName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1)
const addressKey = (path: string, external: string) => JSON.stringify([path, external])
/** A path the editor opens: absolute, so that nothing depends on the program's working folder. */
export const isAbsolutePath = (p: string) => p.startsWith('/')
export const RELATIVE_PATH_ERROR = '只能打开绝对路径的文件'

/** What the page holds for its address: no file, the text on its way, the text, or a failed open. */
type TextState = 'none' | 'loading' | 'ready' | 'failed'

interface Conversion {
  format: string
  fallback: boolean
  reason: string | null
}

type Rec = Record<string, unknown>
const text = (v: unknown) => (typeof v === 'string' ? v : '')

export default function MdEditor() {
  usePageScrollLock()
  const adapter = useAdapter()
  const userId = useUserId()
  const navigate = useNavigate()
  // The file is the user's own choice, handed over in memory by the
  // navigation that opened the page; the address names none.  Each open (a
  // second launch, 📂) reads the file again, even the one shown.
  const { mark: openMark, choice } = mdOpenOf(useLocation().state)
  const path = choice?.path ?? ''
  const external = choice?.external ?? ''
  const openChoice = (c: MdFileChoice) => navigate(MD_EDITOR_PATH, { state: mdOpenState(c) })

  const [content, setContent] = useState('')
  const [size, setSize] = useState(0)
  const [encoding, setEncoding] = useState('')
  const [view, setView] = useState<View>('split')
  const [tocOpen, setTocOpen] = useState(false)
  const [dirty, setDirty] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [info, setInfo] = useState<string | null>(null)
  const [stale, setStale] = useState<{ id: string; title: string } | null>(null)
  const [conversion, setConversion] = useState<Conversion | null>(null)
  const [siblingExists, setSiblingExists] = useState(false)
  const [loadGen, setLoadGen] = useState(0)
  // The address whose text has arrived (ok) or could not be had.
  const [textFor, setTextFor] = useState<{ address: string; ok: boolean } | null>(null)
  const replacement = useRef(false)
  // The file as last read or saved here: a save over a change made outside asks first.
  const seen = useRef<MdSeenFile | null>(null)
  const convertedUnsaved = useRef(false)
  const generation = useRef(0)
  const editorRef = useRef<MarkdownEditorHandle>(null)
  const previewRef = useRef<HTMLDivElement>(null)
  const contentRef = useRef(content)
  contentRef.current = content
  const dirtyRef = useRef(dirty)
  dirtyRef.current = dirty
  // Counts the edits made in the editor: a save clears the dirty flag only
  // when nothing was typed after the text it wrote was taken.
  const edits = useRef(0)
  const address = addressKey(path, external)
  const textState: TextState = !path ? 'none' : textFor?.address !== address ? 'loading' : textFor.ok ? 'ready' : 'failed'

  // Loads on the address only; the user id's arrival does not read again.
  useEffect(() => {
    if (!path) return
    const gen = ++generation.current
    const live = () => gen === generation.current
    const key = addressKey(path, external)
    let arrived = false
    // Until this address's text arrives no editor is offered (typing would be
    // replaced by it), and nothing of the file shown before stays to be saved.
    setContent('')
    contentRef.current = ''
    setDirty(false)
    dirtyRef.current = false
    setStale(null)
    setConversion(null)
    setError(null)
    setSiblingExists(false)
    // Nothing of the file shown before stays in the status either.
    setSize(0)
    setEncoding('')
    setInfo(null)
    seen.current = null
    replacement.current = false
    convertedUnsaved.current = false
    if (!isAbsolutePath(path) || (external && !isAbsolutePath(external))) {
      setTextFor({ address: key, ok: false })
      setError(`${RELATIVE_PATH_ERROR}: ${external && !isAbsolutePath(external) ? external : path}`)
      return
    }
    void (async () => {
      try {
        if (external) {
          const r = (await adapter.md.convertExternalFile(external)) as Rec
          if (!live()) return
          const md = text(r.markdown)
          arrived = true
          setTextFor({ address: key, ok: true })
          setContent(md)
          setSize(utf8Length(md))
          setEncoding('utf-8')
          setDirty(false)
          convertedUnsaved.current = true
          setConversion({ format: text(r.source_format), fallback: r.fallback_used === true, reason: typeof r.fallback_reason === 'string' ? r.fallback_reason : null })
          await adapter.md.addRecentFile(path)
          // A Markdown file already beside the document is never overwritten silently.
          adapter.md.getFileInfo(path).then(
            () => live() && setSiblingExists(true),
            () => undefined,
          )
        } else {
          const r = await adapter.md.readFile(path)
          if (!live()) return
          arrived = true
          setTextFor({ address: key, ok: true })
          seen.current = { size_bytes: r.size_bytes, mtime_unix_ms: r.mtime_unix_ms }
          setContent(r.content)
          setSize(r.size_bytes)
          setEncoding(r.encoding)
          setDirty(false)
          if (r.had_replacement_chars) {
            replacement.current = true
            setError('解码警告：检测到无法表示字符（U+FFFD），原文件可能是 GBK 编码')
          }
          await adapter.md.addRecentFile(path)
        }
        if (live()) setLoadGen(gen)
      } catch (e) {
        if (!live()) return
        if (!arrived) setTextFor({ address: key, ok: false })
        setError(`打开失败: ${errorText(e)}`)
      }
    })()
  }, [adapter, path, external, openMark])

  // The import status, once both the file and the user id are known.
  useEffect(() => {
    if (!userId || !path || loadGen === 0) return
    let active = true
    adapter.md
      .checkImportStatus(userId, path)
      .then((s) => {
        const st = s as Rec
        if (!active) return
        const id = text(st.note_id)
        const title = text(st.note_title)
        if (st.reimport_needed === true && id && title) setStale({ id, title })
      })
      .catch(() => undefined)
    return () => {
      active = false
    }
  }, [adapter, userId, path, loadGen])

  useEffect(() => {
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (dirtyRef.current) e.preventDefault()
    }
    window.addEventListener('beforeunload', onBeforeUnload)
    return () => window.removeEventListener('beforeunload', onBeforeUnload)
  }, [])

  const blocker = useBlocker(() => dirtyRef.current)
  useEffect(() => {
    if (blocker.state !== 'blocked') return
    if (window.confirm(LEAVE_QUESTION)) blocker.proceed()
    else blocker.reset()
  }, [blocker])

  const save = useCallback(async () => {
    if (!path) return
    flushPendingEdits()
    // Nothing typed since the text was read or saved: nothing to write.  A
    // conversion not yet saved is text the file at the path does not hold.
    if (!dirtyRef.current && !convertedUnsaved.current) return
    if (replacement.current && !window.confirm(REPLACEMENT_QUESTION)) return
    try {
      if (external && convertedUnsaved.current) {
        const exists = await adapter.md.getFileInfo(path).then(
          () => true,
          () => false,
        )
        if (exists && !window.confirm(`覆盖已有文件 ${path}？`)) return
      }
      const gen = generation.current
      const version = edits.current
      const body = contentRef.current
      const write = (check: MdSeenFile | null) => adapter.md.writeFile(path, body, encoding || null, check ?? undefined)
      let r: MdWriteResult
      try {
        r = await write(seen.current)
      } catch (e) {
        if (errorText(e) !== CHANGED_ON_DISK) throw e
        if (gen !== generation.current || !window.confirm(CHANGED_OUTSIDE_QUESTION)) return
        r = await write(null)
      }
      // Another file opened meanwhile: this outcome is not about the text shown.
      if (gen !== generation.current) return
      replacement.current = false
      convertedUnsaved.current = false
      seen.current = { size_bytes: r.size_bytes, mtime_unix_ms: r.mtime_unix_ms }
      setSize(r.size_bytes)
      if (version === edits.current) {
        dirtyRef.current = false
        setDirty(false)
      }
      const outside = r.outside_gbk ?? 0
      setInfo(`已保存 (${kb(r.size_bytes)} KB)${outside > 0 ? `，${outsideGbkNote(outside)}` : ''}`)
    } catch (e) {
      setError(`保存失败: ${errorText(e)}`)
    }
  }, [adapter, path, external, encoding])

  const saveAs = async () => {
    if (!path) return
    try {
      const target = await adapter.md.saveDialog(fileName(path))
      if (!target) return
      flushPendingEdits()
      if (replacement.current && !window.confirm(REPLACEMENT_QUESTION)) return
      const r = await adapter.md.writeFile(target, contentRef.current, encoding || null)
      setDirty(false)
      dirtyRef.current = false
      openChoice({ path: target, external: null })
      setSize(r.size_bytes)
      setInfo(`已另存为: ${target}`)
      await adapter.md.addRecentFile(target)
    } catch (e) {
      setError(errorText(e))
    }
  }

  const openFile = async () => {
    try {
      const chosen = await adapter.md.openDialog()
      if (!chosen) return
      openChoice(mdChoiceFor(chosen))
    } catch (e) {
      setError(errorText(e))
    }
  }

  const reconvert = async () => {
    if (!external) return
    const gen = generation.current
    try {
      const r = (await adapter.md.convertExternalFile(external)) as Rec
      if (gen !== generation.current) return
      setContent(text(r.markdown))
      setDirty(false)
      setConversion({ format: text(r.source_format), fallback: r.fallback_used === true, reason: typeof r.fallback_reason === 'string' ? r.fallback_reason : null })
      setInfo('已从原文件重新转换（未保存到磁盘）')
    } catch (e) {
      if (gen === generation.current) setError(`重新转换失败: ${errorText(e)}`)
    }
  }

  const large = size > LARGE_FILE_BYTES
  const importToLibrary = async () => {
    if (!userId || !path) return
    flushPendingEdits()
    try {
      const st = (await adapter.md.checkImportStatus(userId, path)) as Rec
      const base = { user_id: userId, path, title: null, body: contentRef.current }
      if (st.already_imported !== true) {
        const r = (await adapter.md.importToLibrary({ ...base, mode: 'create', existing_note_id: null })) as Rec
        navigate(`/notes/${encodeURIComponent(text(r.note_id))}`)
        return
      }
      if (st.reimport_needed !== true) {
        setInfo(`该文件已是最新，无需重导（已在 ${text(st.imported_at)} 导入）`)
        return
      }
      const answer = window.prompt(
        [
          `该 .md 已在 ${text(st.imported_at)} 导入库，笔记标题「${text(st.note_title)}」。`,
          '文件已被外部修改。输入选项：',
          '  update   — 覆盖已有笔记 body',
          '  as-new   — 作为新笔记导入',
          '  skip     — 跳过',
          '（取消 = 关闭对话框）',
        ].join('\n'),
        'update',
      )
      if (answer === null || answer.trim() === '') return
      const mode = answer.trim()
      if (!['update', 'as-new', 'skip'].includes(mode)) {
        setError(`未知选项: ${mode}`)
        return
      }
      const r = (await adapter.md.importToLibrary({ ...base, mode, existing_note_id: st.note_id ?? null })) as Rec
      navigate(`/notes/${encodeURIComponent(text(r.note_id))}`)
    } catch (e) {
      setError(`导入失败: ${errorText(e)}`)
    }
  }

  const reimport = async () => {
    if (!userId || !stale) return
    flushPendingEdits()
    try {
      await adapter.md.importToLibrary({ user_id: userId, path, title: stale.title, body: contentRef.current, mode: 'update' })
      setStale(null)
      setInfo('已重新导入到笔记库')
    } catch (e) {
      setError(`重新导入失败: ${errorText(e)}`)
    }
  }

  const deferred = useDeferredValue(content)
  // The outline is worked out only while it is open.
  const headings = useMemo(() => (tocOpen ? parseTocHeadings(deferred) : []), [tocOpen, deferred])
  const safe = useMemo(() => isEditorSafe(content), [content])
  const pick = (h: TocHeading, index: number) => {
    editorRef.current?.scrollToLine(h.line)
    const root = previewRef.current
    if (root && view !== 'edit') {
      const rendered = root.querySelectorAll('h1, h2, h3')
      const target = rendered[Math.min(index, rendered.length - 1)]
      target?.scrollIntoView({ block: 'start' })
    }
  }
  const lines = content === '' ? 0 : content.split('\n').length
  const importTitle = !userId ? '需要本地用户' : large ? '文件 > 1 MB 不可入库' : '将当前内容复制到笔记库'
  const loadingLine = <p className="loading-line">加载中…</p>
  const views: [View, string][] = [
    ['edit', '编辑'],
    ['preview', '预览'],
    ['split', '分屏'],
  ]

  return (
    <div className="md-editor-page">
      <div className="md-editor-page__bar">
        <button type="button" className="btn btn--sm btn--secondary" onClick={() => void openFile()}>
          📂 打开 .md
        </button>
        <button type="button" className="btn btn--sm btn--secondary" disabled={!path || !dirty} onClick={() => void save()}>
          💾 保存
        </button>
        <button type="button" className="btn btn--sm btn--secondary" disabled={textState !== 'ready'} onClick={() => void saveAs()}>
          💾 另存为
        </button>
        <span className="md-editor-page__status" aria-label="文件状态">
          {!path ? '未打开文件' : textState === 'ready' ? `${path} · ${kb(size)} KB · ${encoding}` : textState === 'failed' ? `${path} · 未能打开` : `${path} · 读取中…`}
          {dirty ? ' · ●未保存' : ''}
        </span>
        <div className="md-editor-page__views" role="tablist" aria-label="视图">
          {views.map(([v, label]) => (
            <button key={v} type="button" role="tab" aria-selected={view === v} className={view === v ? 'is-active' : ''} onClick={() => setView(v)}>
              {label}
            </button>
          ))}
        </div>
        <button type="button" className="btn btn--sm btn--primary" disabled={textState !== 'ready' || !userId || large} title={importTitle} onClick={() => void importToLibrary()}>
          📥 转存为笔记
        </button>
        <button type="button" className="btn btn--sm btn--secondary" onClick={() => navigate(-1)}>
          返回
        </button>
      </div>
      {large ? <div className="md-editor-page__banner md-editor-page__banner--warn">⚠️ 文件较大 ({(size / 1_048_576).toFixed(2)} MB)，可能影响性能；导入库按钮已禁用</div> : null}
      {error ? (
        <div className="md-editor-page__banner md-editor-page__banner--error" role="alert">
          {error}
          <button type="button" aria-label="关闭错误" onClick={() => setError(null)}>
            ×
          </button>
        </div>
      ) : null}
      {info ? (
        <div className="md-editor-page__banner md-editor-page__banner--info" role="status">
          {info}
          <button type="button" aria-label="关闭提示" onClick={() => setInfo(null)}>
            ×
          </button>
        </div>
      ) : null}
      {conversion && external ? (
        <div className="md-editor-page__banner md-editor-page__banner--info" aria-label="转换说明">
          📄 已从 <code>{external}</code> 转换为 .md（{conversion.format}
          {conversion.fallback ? ` · 降级: ${conversion.reason ?? 'plain-text'}` : ''}）。 保存会写入 <code>{path}</code>，不会改原文件。
          <button type="button" className="btn btn--sm btn--secondary" title="丢弃当前未保存修改并重新从原文件转换" onClick={() => void reconvert()}>
            重新转换
          </button>
          {siblingExists ? (
            <button type="button" className="btn btn--sm btn--secondary" onClick={() => openChoice({ path, external: null })}>
              打开已有 .md
            </button>
          ) : null}
        </div>
      ) : null}
      {stale ? (
        <div className="md-editor-page__banner md-editor-page__banner--warn">
          ⚠️ 文件已被外部修改，笔记「{stale.title}」可能落后
          <button type="button" className="btn btn--sm btn--secondary" onClick={() => void reimport()}>
            重新导入
          </button>
          <button type="button" aria-label="关闭" onClick={() => setStale(null)}>
            ×
          </button>
        </div>
      ) : null}
      <div className="md-editor-page__body">
        <TocPanel headings={headings} open={tocOpen} onToggle={setTocOpen} onPick={pick} label="文档目录" />
        {view !== 'preview' ? (
          <div className="md-editor-page__edit">
            {textState === 'loading' ? (
              loadingLine
            ) : textState === 'failed' ? null : safe ? (
              <Suspense fallback={loadingLine}>
                <MarkdownEditor
                  ref={editorRef}
                  value={content}
                  showWordCount={false}
                  onEdit={() => {
                    edits.current += 1
                    // The dirty flag flips at once; a large text arrives after a pause.
                    if (dirtyRef.current) return
                    dirtyRef.current = true
                    setDirty(true)
                  }}
                  onChange={(t) => {
                    contentRef.current = t
                    setContent(t)
                    setDirty(true)
                  }}
                  onSave={() => void save()}
                />
              </Suspense>
            ) : (
              <div className="md-editor-page__plain">
                <p>
                  ⚠️ 内容过大或存在超长行，已切换为<strong>只读</strong>纯文本预览，以免编辑器崩溃。
                </p>
                <textarea readOnly value={content} aria-label="只读内容" />
              </div>
            )}
          </div>
        ) : null}
        {view !== 'edit' ? (
          <div className={`md-editor-page__preview${view === 'split' ? ' md-editor-page__preview--split' : ''}`} ref={previewRef}>
            {!safe && view === 'preview' ? <p className="md-editor-page__slow">⚠️ 内容过大或存在超长行，预览渲染可能较慢或无响应。</p> : null}
            {textState === 'loading' ? (
              loadingLine
            ) : textState === 'failed' ? null : deferred.trim() !== '' ? (
              <MarkdownView body={deferred} />
            ) : content.trim() === '' ? (
              <p className="md-editor-page__empty">{path ? '空文件' : '选择文件后预览将显示在此'}</p>
            ) : null}
          </div>
        ) : null}
      </div>
      <div className="md-editor-page__footer">
        <span>
          行: {lines} 字符: {content.length}
        </span>
        <span>编辑器态 · 不会同步到云端</span>
      </div>
    </div>
  )
}
