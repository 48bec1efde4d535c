// The Markdown file editor's engine: the file session of "/md-editor".  It
// takes its file only from the user's own choice handed over in memory
// (mdPath: the dialogs, the command line, a second launch), reads it in its
// own encoding or converts a document to the Markdown file beside it, holds
// the text and whether it is saved, saves it back (asking before it writes
// over a change made outside, over replacement characters, or over an
// existing file beside a converted document), saves it elsewhere, copies it
// into the note library, and asks before the text is left: on a route
// change, a reload, and when the program quits (lib/flush: the quit
// question reads its unsaved state from here).  An end that cannot ask
// keeps a recovery copy, offered when the file is next opened; a file
// changed outside since the copy was taken is said so, and saving the text
// taken back asks before it writes over that change.

import { useCallback, useEffect, useRef, useState } from 'react'
import { useBlocker, useLocation, useNavigate } from 'react-router'
import { useAdapter, type MdSeenFile, type MdWriteResult } from '../../lib/adapter'
import { useImportMarkdown } from '../../lib/data/notes'
import { useUserId } from '../../lib/auth'
import { errorText } from '../../utils/errors'
import { formatDateTimeText } from '../../utils/dates'
import { LEAVE_QUESTION } from '../../hooks/useLeaveGuard'
import { registerUnsaved } from '../../platform/flush'
import { mdRecoveryKey, recoveryQuestion } from '../../utils/recovery'
import { MD_EDITOR_PATH, mdChoiceFor, mdOpenOf, mdOpenState, type MdFileChoice } from '../../utils/mdPath'
import { flushPendingEdits } from './pendingEdits'

export const LARGE_FILE_BYTES = 1_048_576
const REPLACEMENT_QUESTION = '文件含无法识别的字符（U+FFFD），保存会永久替换原来的字节。仍要保存吗？'
export const CHANGED_OUTSIDE_QUESTION = '文件已在外部修改，仍要覆盖吗？'
/** Added to the recovery question when the file changed outside after the copy was kept. */
export const CHANGED_SINCE_COPY = '文件在此之后已在外部修改：恢复后保存时会先询问是否覆盖。'
// The backend's refusal of a save over a file changed since it was read.
const CHANGED_ON_DISK = '文件已在外部修改'
/** Said once after a GBK save that wrote characters GBK lacks as references. */
export const outsideGbkNote = (n: number) => `${n} 个字符超出 GBK，已写为 &#…; 形式`
/** A path the editor opens: absolute, so that nothing depends on the program's working folder. */
export const isAbsolutePath = (p: string) => p.startsWith('/')
export const RELATIVE_PATH_ERROR = '只能打开绝对路径的文件'

export const utf8Length = (text: string) => new TextEncoder().encode(text).length
export const kb = (bytes: number) => (bytes / 1024).toFixed(1)
const fileName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1)
const addressKey = (path: string, external: string) => JSON.stringify([path, external])

/** The file's facts a recovery copy was kept over, when it carries them. */
export function seenFileOf(base: string | null | undefined): MdSeenFile | null {
  if (!base) return null
  try {
    const b = JSON.parse(base) as Partial<MdSeenFile> | null
    return b && typeof b.size_bytes === 'number' && typeof b.mtime_unix_ms === 'number' ? { size_bytes: b.size_bytes, mtime_unix_ms: b.mtime_unix_ms } : null
  } catch {
    return null
  }
}

/** What the page holds for its file: none chosen, the text on its way, the text, or a failed open. */
export type TextState = 'none' | 'loading' | 'ready' | 'failed'

export interface Conversion {
  format: string
  fallback: boolean
  reason: string | null
}

type Rec = Record<string, unknown>

/** How a file changed since its import goes into the library again. */
export type ReimportMode = 'update' | 'as-new' | 'skip'

/** The question over a file changed since its import: when and as which note it was imported. */
export interface ReimportQuestion {
  importedAt: string
  noteTitle: string
  noteId: string | null
}
const text = (v: unknown) => (typeof v === 'string' ? v : '')

export interface MdFile {
  path: string
  external: string
  userId: string | null
  textState: TextState
  content: string
  size: number
  encoding: string
  dirty: boolean
  large: boolean
  error: string | null
  info: string | null
  stale: { id: string; title: string } | null
  conversion: Conversion | null
  siblingExists: boolean
  clearError: () => void
  clearInfo: () => void
  closeStale: () => void
  /** The editor reports an edit at once (the text may follow after a pause). */
  edited: () => void
  /** The editor's text. */
  changed: (text: string) => void
  /** Saves the text; true once the file holds it (or nothing needed writing). */
  save: () => Promise<boolean>
  saveAs: () => Promise<void>
  openFile: () => Promise<void>
  /** The Markdown file already beside a converted document, as a file of its own. */
  openExisting: () => void
  reconvert: () => Promise<void>
  importToLibrary: () => Promise<void>
  /** Asked when the file changed since its import, until answered. */
  reimportQuestion: ReimportQuestion | null
  answerReimport: (mode: ReimportMode | null) => Promise<void>
  reimport: () => Promise<void>
}

export function useMdFile(): MdFile {
  const adapter = useAdapter()
  const importMarkdown = useImportMarkdown()
  const userId = useUserId()
  const navigate = useNavigate()
  // The file is the user's own choice, handed over in memory by the
  // navigation that opened the page; the address names none.  Each open (a
  // second launch, 📂) reads the file again, even the one shown.
  const { mark: openMark, choice } = mdOpenOf(useLocation().state)
  const path = choice?.path ?? ''
  const external = choice?.external ?? ''
  const openChoice = useCallback((c: MdFileChoice) => navigate(MD_EDITOR_PATH, { state: mdOpenState(c) }), [navigate])

  const [content, setContent] = useState('')
  const [size, setSize] = useState(0)
  const [encoding, setEncoding] = useState('')
  const [dirty, setDirty] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [info, setInfo] = useState<string | null>(null)
  const [stale, setStale] = useState<{ id: string; title: string } | null>(null)
  const [reimportQuestion, setReimportQuestion] = useState<ReimportQuestion | null>(null)
  const [conversion, setConversion] = useState<Conversion | null>(null)
  const [siblingExists, setSiblingExists] = useState(false)
  const [loadGen, setLoadGen] = useState(0)
  // The file whose text has arrived (ok) or could not be had.
  const [textFor, setTextFor] = useState<{ address: string; ok: boolean } | null>(null)
  const replacement = useRef(false)
  // The file as last read or saved here: a save over a change made outside asks first.
  const seen = useRef<MdSeenFile | null>(null)
  const convertedUnsaved = useRef(false)
  const generation = useRef(0)
  const contentRef = useRef(content)
  contentRef.current = content
  // The text the file holds as far as this page knows (read or written
  // here): an edit that brings the text back to it leaves nothing unsaved.
  const fileText = useRef<string | null>(null)
  const dirtyRef = useRef(dirty)
  dirtyRef.current = dirty
  // Counts the edits made in the editor: a save clears the dirty flag only
  // when nothing was typed after the text it wrote was taken.
  const edits = useRef(0)
  const address = addressKey(path, external)
  const textState: TextState = !path ? 'none' : textFor?.address !== address ? 'loading' : textFor.ok ? 'ready' : 'failed'

  const markDirty = useCallback(() => {
    dirtyRef.current = true
    setDirty(true)
  }, [])
  const markClean = useCallback(() => {
    dirtyRef.current = false
    setDirty(false)
  }, [])

  // Loads on the chosen file only; the user id's arrival does not read again.
  useEffect(() => {
    if (!path) return
    const gen = ++generation.current
    const live = () => gen === generation.current
    const key = addressKey(path, external)
    let arrived = false
    // Until this file's text arrives no editor is offered (typing would be
    // replaced by it), and nothing of the file shown before stays to be saved.
    setContent('')
    contentRef.current = ''
    markClean()
    setStale(null)
    setReimportQuestion(null)
    setConversion(null)
    setError(null)
    setSiblingExists(false)
    // Nothing of the file shown before stays in the status either.
    setSize(0)
    setEncoding('')
    setInfo(null)
    seen.current = null
    fileText.current = null
    replacement.current = false
    convertedUnsaved.current = false
    if (!isAbsolutePath(path) || (external && !isAbsolutePath(external))) {
      setTextFor({ address: key, ok: false })
      setError(`${RELATIVE_PATH_ERROR}: ${external && !isAbsolutePath(external) ? external : path}`)
      return
    }
    // Text kept when the program last ended without asking: offered once
    // the file's own text is here, and dropped whatever the answer.  Kept
    // over a file that has changed since, it says so, and the text taken
    // back is saved as over the file as it was then: the save asks first.
    const offerRecovery = async (loaded: string) => {
      const rkey = mdRecoveryKey(path)
      const copy = await adapter.recovery.find(rkey).catch(() => null)
      if (!copy || !live()) return
      const keptOver = seenFileOf(copy.base)
      const now = seen.current
      const changedSince = keptOver !== null && now !== null && (keptOver.size_bytes !== now.size_bytes || keptOver.mtime_unix_ms !== now.mtime_unix_ms)
      const question = recoveryQuestion(copy.saved_at) + (changedSince ? `\n${CHANGED_SINCE_COPY}` : '')
      if (copy.text !== loaded && window.confirm(question) && live()) {
        contentRef.current = copy.text
        setContent(copy.text)
        if (changedSince) seen.current = keptOver
        markDirty()
      }
      await adapter.recovery.drop(rkey).catch(() => undefined)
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
          markClean()
          convertedUnsaved.current = true
          setConversion({ format: text(r.source_format), fallback: r.fallback_used === true, reason: typeof r.fallback_reason === 'string' ? r.fallback_reason : null })
          await offerRecovery(md)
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
          fileText.current = r.content
          setContent(r.content)
          setSize(r.size_bytes)
          setEncoding(r.encoding)
          markClean()
          if (r.had_replacement_chars) {
            replacement.current = true
            setError('解码警告：检测到无法表示字符（U+FFFD），原文件可能是 GBK 编码')
          }
          await offerRecovery(r.content)
          await adapter.md.addRecentFile(path)
        }
        if (live()) setLoadGen(gen)
      } catch (e) {
        if (!live()) return
        if (!arrived) setTextFor({ address: key, ok: false })
        setError(`打开失败: ${errorText(e)}`)
      }
    })()
  }, [adapter, path, external, openMark, markClean, markDirty])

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

  const save = useCallback(async (): Promise<boolean> => {
    if (!path) return false
    flushPendingEdits()
    // Nothing typed since the text was read or saved: nothing to write.  A
    // conversion not yet saved is text the file at the path does not hold.
    if (!dirtyRef.current && !convertedUnsaved.current) return true
    if (replacement.current && !window.confirm(REPLACEMENT_QUESTION)) return false
    try {
      if (external && convertedUnsaved.current) {
        const exists = await adapter.md.getFileInfo(path).then(
          () => true,
          () => false,
        )
        if (exists && !window.confirm(`覆盖已有文件 ${path}？`)) return false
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
        if (gen !== generation.current || !window.confirm(CHANGED_OUTSIDE_QUESTION)) return false
        r = await write(null)
      }
      // Another file opened meanwhile: this outcome is not about the text shown.
      if (gen !== generation.current) return false
      replacement.current = false
      convertedUnsaved.current = false
      seen.current = { size_bytes: r.size_bytes, mtime_unix_ms: r.mtime_unix_ms }
      fileText.current = body
      setSize(r.size_bytes)
      if (version === edits.current) markClean()
      const outside = r.outside_gbk ?? 0
      setInfo(`已保存 (${kb(r.size_bytes)} KB)${outside > 0 ? `，${outsideGbkNote(outside)}` : ''}`)
      return version === edits.current
    } catch (e) {
      setError(`保存失败: ${errorText(e)}`)
      return false
    }
  }, [adapter, path, external, encoding, markClean])

  // While the text is unsaved the quit question knows of it: 保存 saves it
  // here; an end that cannot ask keeps a recovery copy.
  const saveRef = useRef(save)
  saveRef.current = save
  useEffect(() => {
    if (!dirty || !path) return
    return registerUnsaved({
      save: () => saveRef.current(),
      copy: () => {
        flushPendingEdits()
        const over = seen.current
        return { key: mdRecoveryKey(path), text: contentRef.current, ...(over ? { base: JSON.stringify(over) } : {}) }
      },
    })
  }, [dirty, path])

  const saveAs = async () => {
    if (!path) return
    try {
      const target = await adapter.md.saveDialog(fileName(path))
      if (!target) return
      flushPendingEdits()
      if (replacement.current && !window.confirm(REPLACEMENT_QUESTION)) return
      const r = await adapter.md.writeFile(target, contentRef.current, encoding || null)
      markClean()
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
      markClean()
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
        const r = (await importMarkdown({ ...base, mode: 'create', existing_note_id: null })) as Rec
        navigate(`/notes/${encodeURIComponent(text(r.note_id))}`)
        return
      }
      if (st.reimport_needed !== true) {
        setInfo(`该文件已是最新，无需重导（已在 ${formatDateTimeText(text(st.imported_at))} 导入）`)
        return
      }
      setReimportQuestion({ importedAt: formatDateTimeText(text(st.imported_at)), noteTitle: text(st.note_title), noteId: text(st.note_id) || null })
    } catch (e) {
      setError(`导入失败: ${errorText(e)}`)
    }
  }

  /** The answer to the question over a file changed since its import: a mode, or null when dismissed. */
  const answerReimport = async (mode: ReimportMode | null) => {
    const asked = reimportQuestion
    setReimportQuestion(null)
    if (!asked || mode === null || !userId || !path) return
    try {
      const r = (await importMarkdown({
        user_id: userId,
        path,
        title: null,
        body: contentRef.current,
        mode,
        existing_note_id: asked.noteId,
      })) as Rec
      navigate(`/notes/${encodeURIComponent(text(r.note_id))}`)
    } catch (e) {
      setError(`导入失败: ${errorText(e)}`)
    }
  }

  const reimport = async () => {
    if (!userId || !stale) return
    flushPendingEdits()
    try {
      await importMarkdown({ user_id: userId, path, title: stale.title, body: contentRef.current, mode: 'update' })
      setStale(null)
      setInfo('已重新导入到笔记库')
    } catch (e) {
      setError(`重新导入失败: ${errorText(e)}`)
    }
  }

  return {
    path,
    external,
    userId,
    textState,
    content,
    size,
    encoding,
    dirty,
    large,
    error,
    info,
    stale,
    conversion,
    siblingExists,
    clearError: () => setError(null),
    clearInfo: () => setInfo(null),
    closeStale: () => setStale(null),
    edited: () => {
      edits.current += 1
      // The dirty flag flips at once; a large text arrives after a pause.
      if (!dirtyRef.current) markDirty()
    },
    changed: (t: string) => {
      contentRef.current = t
      setContent(t)
      if (t === fileText.current) markClean()
      else markDirty()
    },
    save,
    saveAs,
    openFile,
    openExisting: () => openChoice({ path, external: null }),
    reconvert,
    importToLibrary,
    reimportQuestion,
    answerReimport,
    reimport,
  }
}
