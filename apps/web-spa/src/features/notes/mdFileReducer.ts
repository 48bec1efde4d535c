// The Markdown file editor's file session as named events: what the page
// holds for its file after each thing that happens to it (a file opened,
// its text read or converted, an edit, a save, a change made outside), and
// which outside steps that thing asks for (a read, a question, a write).
// Pure: useMdFile runs the steps and reports their outcomes back as events.
// An answer carries the open it belongs to (gen); one for a file no longer
// open changes nothing.

import type { ConvertResult, MdImportStatus, MdReadResult, MdSeenFile, MdWriteResult, RecoveryCopy } from '../../types'
import { formatDateTimeText } from '../../utils/dates'
import { recoveryQuestion } from '../../utils/recovery'

export const LARGE_FILE_BYTES = 1_048_576
export const REPLACEMENT_QUESTION = '文件含无法识别的字符（U+FFFD），保存会永久替换原来的字节。仍要保存吗？'
export const CHANGED_OUTSIDE_QUESTION = '文件已在外部修改，仍要覆盖吗？'
/** Added to the recovery question when the file changed outside after the copy was kept. */
export const CHANGED_SINCE_COPY = '文件在此之后已在外部修改：恢复后保存时会先询问是否覆盖。'
export const DECODE_WARNING = '解码警告：检测到无法表示字符（U+FFFD），原文件可能是 GBK 编码'
export const RECONVERTED = '已从原文件重新转换（未保存到磁盘）'
export const REIMPORTED = '已重新导入到笔记库'
/** Said once after a GBK save that wrote characters GBK lacks as references. */
export const outsideGbkNote = (n: number) => `${n} 个字符超出 GBK，已写为 &#…; 形式`
/** A path the editor opens: absolute, so that nothing depends on the program's working folder. */
const isAbsolutePath = (p: string) => p.startsWith('/')
export const RELATIVE_PATH_ERROR = '只能打开绝对路径的文件'
export const overSiblingQuestion = (path: string) => `覆盖已有文件 ${path}？`

const utf8Length = (text: string) => new TextEncoder().encode(text).length
export const kb = (bytes: number) => (bytes / 1024).toFixed(1)

/** The file's facts a recovery copy was kept over, when it carries them. */
function seenFileOf(base: string | null | undefined): MdSeenFile | null {
  if (!base) return null
  try {
    const b = JSON.parse(base) as Partial<MdSeenFile> | null
    return b && typeof b.size_bytes === 'number' && typeof b.mtime_unix_ms === 'number' ? { size_bytes: b.size_bytes, mtime_unix_ms: b.mtime_unix_ms } : null
  } catch {
    return null
  }
}

const sameFile = (a: MdSeenFile, b: MdSeenFile) => a.size_bytes === b.size_bytes && a.mtime_unix_ms === b.mtime_unix_ms
/** Whether the file changed outside after a copy was kept over it (unknown either side: no). */
const changedSince = (keptOver: MdSeenFile | null, now: MdSeenFile | null) => keptOver !== null && now !== null && !sameFile(keptOver, now)

/** What the page holds for its file: none chosen, the text on its way, the text, or a failed open. */
export type TextState = 'none' | 'loading' | 'ready' | 'failed'

export interface Conversion {
  format: string
  fallback: boolean
  reason: string | null
}

/** How a file changed since its import goes into the library again. */
export type ReimportMode = 'update' | 'as-new' | 'skip'

/** The question over a file changed since its import: when and as which note it was imported. */
export interface ReimportQuestion {
  importedAt: string
  noteTitle: string
  noteId: string | null
}

const text = (v: unknown) => (typeof v === 'string' ? v : '')

export interface MdFileState {
  /** Opens so far: the answers of an open carry its number. */
  gen: number
  /** The navigation's open this state is for (0: none yet). */
  mark: number
  path: string
  external: string
  text: TextState
  content: string
  size: number
  encoding: string
  dirty: boolean
  error: string | null
  info: string | null
  /** The file the info speaks of across the open that follows (另存为 opens the file it wrote). */
  infoFor: string | null
  stale: { id: string; title: string } | null
  reimportQuestion: ReimportQuestion | null
  conversion: Conversion | null
  siblingExists: boolean
  /** The text, the kept copy and the recent files are done: the import status may be asked. */
  loaded: boolean
  /** The file as last read or saved here: a save over a change made outside asks first. */
  seen: MdSeenFile | null
  /** The text the file holds as far as this page knows: an edit back to it leaves nothing unsaved. */
  fileText: string | null
  /** The file was read with replacement characters: the first save asks first. */
  replacement: boolean
  /** The text is a conversion the file at the path does not hold yet. */
  convertedUnsaved: boolean
  /** Edits made in the editor: a save clears dirty only when none came after the text it wrote. */
  edits: number
  /** The file could not be opened, but edits of it were kept when the program last ended: when. */
  lostCopy: string | null
}

export const initialMdFile: MdFileState = {
  gen: 0,
  mark: 0,
  path: '',
  external: '',
  text: 'none',
  content: '',
  size: 0,
  encoding: '',
  dirty: false,
  error: null,
  info: null,
  infoFor: null,
  stale: null,
  reimportQuestion: null,
  conversion: null,
  siblingExists: false,
  loaded: false,
  seen: null,
  fileText: null,
  replacement: false,
  convertedUnsaved: false,
  edits: 0,
  lostCopy: null,
}

/** One write of the text: the file, the text, and what it expects to find there. */
export interface MdWrite {
  gen: number
  path: string
  body: string
  encoding: string | null
  /** The file as it was read: the backend refuses the write when it changed since; null writes regardless. */
  check: MdSeenFile | null
  /** The edit count when the text was taken. */
  edits: number
}

export type MdFileEvent =
  /** A file was chosen (or none: the address alone names no file). */
  | { type: 'opened'; mark: number; path: string; external: string }
  | { type: 'read'; gen: number; file: MdReadResult }
  | { type: 'converted'; gen: number; result: ConvertResult }
  | { type: 'openFailed'; gen: number; reason: string }
  /** A recovery copy kept for the file when the program last ended without asking. */
  | { type: 'copyFound'; gen: number; copy: RecoveryCopy; loaded: string }
  | { type: 'copyTaken'; gen: number; text: string; keptOver: MdSeenFile | null }
  /** The file cannot be opened, and such a copy was kept for it: it can only be saved elsewhere. */
  | { type: 'copyUnopened'; gen: number; savedAt: string }
  /** That copy was saved elsewhere or dropped. */
  | { type: 'lostCopyClosed' }
  /** A Markdown file is already beside the converted document. */
  | { type: 'siblingFound'; gen: number }
  | { type: 'loaded'; gen: number }
  | { type: 'importStatusRead'; gen: number; status: MdImportStatus }
  /** The editor reports an edit at once (the text may follow after a pause). */
  | { type: 'edited' }
  | { type: 'changed'; text: string }
  | { type: 'saveAsked' }
  /** The backend refused a write: the file changed outside since it was read. */
  | { type: 'changedOutside'; write: MdWrite }
  | { type: 'saved'; write: MdWrite; result: MdWriteResult }
  | { type: 'saveFailed'; reason: string }
  | { type: 'savedAs'; target: string; result: MdWriteResult }
  | { type: 'reconverted'; gen: number; result: ConvertResult }
  | { type: 'reconvertFailed'; gen: number; reason: string }
  /** The import status asked by 转存为笔记. */
  | { type: 'importChecked'; status: MdImportStatus }
  | { type: 'reimportAnswered'; mode: ReimportMode | null }
  | { type: 'reimported' }
  | { type: 'importFailed'; reason: string }
  | { type: 'reimportFailed'; reason: string }
  /** A dialog or 另存为 failed: its own text shows. */
  | { type: 'failed'; text: string }
  | { type: 'errorClosed' }
  | { type: 'infoClosed' }
  | { type: 'staleClosed' }

/** The outside steps an event asks for, run in order; a declined question ends the run. */
export type MdEffect =
  | { kind: 'read'; path: string }
  | { kind: 'convert'; path: string; external: string }
  | { kind: 'offerCopy'; question: string; text: string; keptOver: MdSeenFile | null }
  | { kind: 'dropCopy' }
  | { kind: 'confirm'; question: string }
  /** Asked only when a file is already at the path. */
  | { kind: 'confirmIfExists'; path: string; question: string }
  | { kind: 'write'; write: MdWrite }
  | { kind: 'importNote'; mode: ReimportMode | 'create'; existingNoteId: string | null }

export interface MdFileStep {
  state: MdFileState
  effects: MdEffect[]
}

const NONE: MdEffect[] = []
const only = (state: MdFileState): MdFileStep => ({ state, effects: NONE })

function conversionOf(r: ConvertResult): Conversion {
  return { format: text(r.source_format), fallback: r.fallback_used === true, reason: typeof r.fallback_reason === 'string' ? r.fallback_reason : null }
}

/** The session after an event, and the steps it asks for. */
export function mdFileReducer(s: MdFileState, e: MdFileEvent): MdFileStep {
  // An answer for a file no longer open changes nothing.
  if ('gen' in e && e.gen !== s.gen) return only(s)
  switch (e.type) {
    case 'opened': {
      // Until this file's text arrives no editor is offered (typing would
      // be replaced by it), and nothing of the file shown before stays, to
      // be saved or in the status; the info stays only for the file 另存为
      // has just written.
      const next: MdFileState = {
        ...initialMdFile,
        gen: s.gen + 1,
        mark: e.mark,
        path: e.path,
        external: e.external,
        edits: s.edits,
        text: e.path ? 'loading' : 'none',
        info: e.path && !e.external && e.path === s.infoFor ? s.info : null,
      }
      if (!e.path) return only(next)
      const relative = [e.external, e.path].find((p) => p && !isAbsolutePath(p))
      if (relative) return only({ ...next, text: 'failed', error: `${RELATIVE_PATH_ERROR}：${relative}` })
      return { state: next, effects: [e.external ? { kind: 'convert', path: e.path, external: e.external } : { kind: 'read', path: e.path }] }
    }
    case 'read': {
      const f = e.file
      return only({
        ...s,
        text: 'ready',
        content: f.content,
        size: f.size_bytes,
        encoding: f.encoding,
        dirty: false,
        seen: { size_bytes: f.size_bytes, mtime_unix_ms: f.mtime_unix_ms },
        fileText: f.content,
        replacement: f.had_replacement_chars,
        error: f.had_replacement_chars ? DECODE_WARNING : s.error,
      })
    }
    case 'converted': {
      const markdown = text(e.result.markdown)
      return only({ ...s, text: 'ready', content: markdown, size: utf8Length(markdown), encoding: 'utf-8', dirty: false, convertedUnsaved: true, conversion: conversionOf(e.result) })
    }
    case 'openFailed':
      return only({ ...s, text: s.text === 'loading' ? 'failed' : s.text, error: `打开失败：${e.reason}` })
    case 'copyFound': {
      // Dropped whatever the answer; a copy equal to the file, without asking.
      if (e.copy.text === e.loaded) return { state: s, effects: [{ kind: 'dropCopy' }] }
      const keptOver = seenFileOf(e.copy.base)
      const question = recoveryQuestion(e.copy.saved_at) + (changedSince(keptOver, s.seen) ? `\n${CHANGED_SINCE_COPY}` : '')
      return { state: s, effects: [{ kind: 'offerCopy', question, text: e.copy.text, keptOver }, { kind: 'dropCopy' }] }
    }
    case 'copyTaken':
      // Kept over a file that changed since, the text taken back saves as
      // over the file as it was then: the save asks first.
      return only({ ...s, content: e.text, dirty: true, seen: changedSince(e.keptOver, s.seen) ? e.keptOver : s.seen })
    case 'copyUnopened':
      return s.text === 'failed' ? only({ ...s, lostCopy: e.savedAt }) : only(s)
    case 'lostCopyClosed':
      return only({ ...s, lostCopy: null })
    case 'siblingFound':
      return only({ ...s, siblingExists: true })
    case 'loaded':
      return only({ ...s, loaded: true })
    case 'importStatusRead': {
      const id = text(e.status.note_id)
      const title = text(e.status.note_title)
      return e.status.reimport_needed === true && id && title ? only({ ...s, stale: { id, title } }) : only(s)
    }
    case 'edited':
      return only({ ...s, edits: s.edits + 1, dirty: true })
    case 'changed':
      return only({ ...s, content: e.text, dirty: e.text !== s.fileText })
    case 'saveAsked': {
      // Nothing typed since the text was read or saved: nothing to write.  A
      // conversion not yet saved is text the file at the path does not hold.
      if (!s.path || (!s.dirty && !s.convertedUnsaved)) return only(s)
      const effects: MdEffect[] = []
      if (s.replacement) effects.push({ kind: 'confirm', question: REPLACEMENT_QUESTION })
      // A Markdown file already beside the document is never overwritten silently.
      if (s.external && s.convertedUnsaved) effects.push({ kind: 'confirmIfExists', path: s.path, question: overSiblingQuestion(s.path) })
      effects.push({ kind: 'write', write: { gen: s.gen, path: s.path, body: s.content, encoding: s.encoding || null, check: s.seen, edits: s.edits } })
      return { state: s, effects }
    }
    case 'changedOutside':
      // Asked only while the file written is the one open; the same text
      // then goes to the file as it is now.
      if (e.write.gen !== s.gen) return only(s)
      return { state: s, effects: [{ kind: 'confirm', question: CHANGED_OUTSIDE_QUESTION }, { kind: 'write', write: { ...e.write, check: null } }] }
    case 'saved': {
      // Another file opened meanwhile: this outcome is not about the text shown.
      if (e.write.gen !== s.gen) return only(s)
      const r = e.result
      const outside = r.outside_gbk ?? 0
      return only({
        ...s,
        replacement: false,
        convertedUnsaved: false,
        seen: { size_bytes: r.size_bytes, mtime_unix_ms: r.mtime_unix_ms },
        fileText: e.write.body,
        size: r.size_bytes,
        dirty: e.write.edits === s.edits ? false : s.dirty,
        info: `已保存 (${kb(r.size_bytes)} KB)${outside > 0 ? `，${outsideGbkNote(outside)}` : ''}`,
      })
    }
    case 'saveFailed':
      return only({ ...s, error: `保存失败：${e.reason}` })
    case 'savedAs':
      return only({ ...s, dirty: false, size: e.result.size_bytes, info: `已另存为：${e.target}`, infoFor: e.target })
    case 'reconverted':
      // The new conversion is text the file at the path does not hold: the
      // next save writes it, even after an earlier save.
      return only({ ...s, content: text(e.result.markdown), dirty: false, convertedUnsaved: true, conversion: conversionOf(e.result), info: RECONVERTED })
    case 'reconvertFailed':
      return only({ ...s, error: `重新转换失败：${e.reason}` })
    case 'importChecked': {
      const st = e.status
      if (st.already_imported !== true) return { state: s, effects: [{ kind: 'importNote', mode: 'create', existingNoteId: null }] }
      const importedAt = formatDateTimeText(text(st.imported_at))
      if (st.reimport_needed !== true) return only({ ...s, info: `该文件已是最新，无需重导（已在 ${importedAt} 导入）` })
      return only({ ...s, reimportQuestion: { importedAt, noteTitle: text(st.note_title), noteId: text(st.note_id) || null } })
    }
    case 'reimportAnswered': {
      const asked = s.reimportQuestion
      const next = { ...s, reimportQuestion: null }
      if (!asked || e.mode === null) return only(next)
      return { state: next, effects: [{ kind: 'importNote', mode: e.mode, existingNoteId: asked.noteId }] }
    }
    case 'reimported':
      return only({ ...s, stale: null, info: REIMPORTED })
    case 'importFailed':
      return only({ ...s, error: `导入失败：${e.reason}` })
    case 'reimportFailed':
      return only({ ...s, error: `重新导入失败：${e.reason}` })
    case 'failed':
      return only({ ...s, error: e.text })
    case 'errorClosed':
      return only({ ...s, error: null })
    case 'infoClosed':
      return only({ ...s, info: null })
    case 'staleClosed':
      return only({ ...s, stale: null })
  }
}
