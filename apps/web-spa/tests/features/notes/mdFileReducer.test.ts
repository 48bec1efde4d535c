// The Markdown file editor's session, event by event: one table of the
// session before, the event, the session after and the steps it asks for.
// A row's `after` names what changes; everything else must stay as it was.
import { describe, expect, it } from 'vitest'
import {
  CHANGED_OUTSIDE_QUESTION,
  CHANGED_SINCE_COPY,
  DECODE_WARNING,
  initialMdFile,
  mdFileReducer,
  outsideGbkNote,
  overSiblingQuestion,
  RECONVERTED,
  REIMPORTED,
  RELATIVE_PATH_ERROR,
  REPLACEMENT_QUESTION,
  type MdEffect,
  type MdFileEvent,
  type MdFileState,
  type MdWrite,
} from '../../../src/features/notes/mdFileReducer'

const read = (content: string, extra: Partial<{ had_replacement_chars: boolean }> = {}) => ({
  content,
  encoding: 'gbk' as const,
  size_bytes: 10,
  mtime_unix_ms: 1,
  bom_detected: false,
  had_replacement_chars: false,
  ...extra,
})

/** The first open of a file, its text on its way. */
const reading: MdFileState = { ...initialMdFile, gen: 1, mark: 1, path: '/d/a.md', text: 'loading' }
/** That file read. */
const ready: MdFileState = {
  ...reading,
  text: 'ready',
  content: '正文',
  size: 10,
  encoding: 'gbk',
  seen: { size_bytes: 10, mtime_unix_ms: 1 },
  fileText: '正文',
  loaded: true,
}
/** Typed into, twice. */
const edited: MdFileState = { ...ready, content: '正文改', dirty: true, edits: 2 }
/** A document converted to the Markdown file beside it, not yet saved. */
const converted: MdFileState = {
  ...initialMdFile,
  gen: 1,
  mark: 1,
  path: '/d/r.md',
  external: '/d/r.docx',
  text: 'ready',
  content: '# 报告',
  size: 8,
  encoding: 'utf-8',
  convertedUnsaved: true,
  conversion: { format: 'docx', fallback: false, reason: null },
  loaded: true,
}
const copy = (text: string, base?: object) => ({ key: 'md:/d/a.md', saved_at: 'earlier', text, ...(base ? { base: JSON.stringify(base) } : {}) })
const asked = '发现未保存的修改（earlier），恢复吗？'
const writeOf = (s: MdFileState, extra: Partial<MdWrite> = {}): MdWrite => ({
  gen: s.gen,
  path: s.path,
  body: s.content,
  encoding: s.encoding || null,
  check: s.seen,
  edits: s.edits,
  ...extra,
})
/** The session right after an open of `path`, from `before`. */
const opened = (before: MdFileState, path: string, external = '', extra: Partial<MdFileState> = {}): MdFileState => ({
  ...initialMdFile,
  gen: before.gen + 1,
  mark: 7,
  path,
  external,
  edits: before.edits,
  text: 'loading',
  ...extra,
})

interface Row {
  name: string
  before: MdFileState
  event: MdFileEvent
  /** The fields that change; omitted: the session is left as it is (the same object). */
  after?: Partial<MdFileState>
  /** The whole session after, for an open (which starts afresh). */
  whole?: MdFileState
  effects?: MdEffect[]
}

const rows: Row[] = [
  // Opening.
  {
    name: 'a file chosen is read, nothing of the file before staying',
    before: edited,
    event: { type: 'opened', mark: 7, path: '/d/b.md', external: '' },
    whole: opened(edited, '/d/b.md'),
    effects: [{ kind: 'read', path: '/d/b.md' }],
  },
  {
    name: 'a document chosen is converted beside itself',
    before: initialMdFile,
    event: { type: 'opened', mark: 7, path: '/d/r.md', external: '/d/r.docx' },
    whole: opened(initialMdFile, '/d/r.md', '/d/r.docx'),
    effects: [{ kind: 'convert', path: '/d/r.md', external: '/d/r.docx' }],
  },
  {
    name: 'the same file opened again is read again, its text on its way',
    before: edited,
    event: { type: 'opened', mark: 7, path: '/d/a.md', external: '' },
    whole: opened(edited, '/d/a.md'),
    effects: [{ kind: 'read', path: '/d/a.md' }],
  },
  {
    name: 'a relative path is refused before anything is read',
    before: initialMdFile,
    event: { type: 'opened', mark: 7, path: 'notes.md', external: '' },
    whole: opened(initialMdFile, 'notes.md', '', { text: 'failed', error: `${RELATIVE_PATH_ERROR}：notes.md` }),
  },
  {
    name: 'a relative document is refused by its own name',
    before: initialMdFile,
    event: { type: 'opened', mark: 7, path: '/d/a.md', external: 'a.html' },
    whole: opened(initialMdFile, '/d/a.md', 'a.html', { text: 'failed', error: `${RELATIVE_PATH_ERROR}：a.html` }),
  },
  {
    name: 'no file chosen: nothing shown, nothing unsaved',
    before: edited,
    event: { type: 'opened', mark: 0, path: '', external: '' },
    whole: { ...opened(edited, ''), mark: 0, text: 'none' },
  },
  {
    name: 'the file 另存为 wrote opens with the info saying so',
    before: { ...ready, info: '已另存为：/d/b.md', infoFor: '/d/b.md' },
    event: { type: 'opened', mark: 7, path: '/d/b.md', external: '' },
    whole: opened(ready, '/d/b.md', '', { info: '已另存为：/d/b.md' }),
    effects: [{ kind: 'read', path: '/d/b.md' }],
  },
  {
    name: 'any other file opens without the info of the one before',
    before: { ...ready, info: '已另存为：/d/b.md', infoFor: '/d/b.md' },
    event: { type: 'opened', mark: 7, path: '/d/c.md', external: '' },
    whole: opened(ready, '/d/c.md'),
    effects: [{ kind: 'read', path: '/d/c.md' }],
  },
  {
    name: 'the text read is the file as it is: clean, its size, time and encoding known',
    before: reading,
    event: { type: 'read', gen: 1, file: read('正文') },
    after: { text: 'ready', content: '正文', size: 10, encoding: 'gbk', seen: { size_bytes: 10, mtime_unix_ms: 1 }, fileText: '正文' },
  },
  {
    name: 'a text read with replacement characters warns, and its first save will ask',
    before: reading,
    event: { type: 'read', gen: 1, file: read('\ufffd', { had_replacement_chars: true }) },
    after: { text: 'ready', content: '\ufffd', size: 10, encoding: 'gbk', seen: { size_bytes: 10, mtime_unix_ms: 1 }, fileText: '\ufffd', replacement: true, error: DECODE_WARNING },
  },
  {
    name: 'a text that arrives for a file no longer open is dropped',
    before: opened(ready, '/d/b.md'),
    event: { type: 'read', gen: 1, file: read('正文') },
  },
  {
    name: 'a conversion is text the file does not hold yet, clean, in UTF-8',
    before: { ...reading, path: '/d/r.md', external: '/d/r.html' },
    event: { type: 'converted', gen: 1, result: { markdown: '# 报告', source_format: 'html', fallback_used: true, fallback_reason: null } },
    after: { text: 'ready', content: '# 报告', size: 8, encoding: 'utf-8', convertedUnsaved: true, conversion: { format: 'html', fallback: true, reason: null } },
  },
  {
    name: 'a failed open leaves nothing to type into',
    before: reading,
    event: { type: 'openFailed', gen: 1, reason: '文件不存在: /d/a.md' },
    after: { text: 'failed', error: '打开失败：文件不存在: /d/a.md' },
  },
  {
    name: 'a failure after the text arrived (the recent files) keeps the text',
    before: ready,
    event: { type: 'openFailed', gen: 1, reason: 'database is locked' },
    after: { error: '打开失败：database is locked' },
  },
  { name: 'a Markdown file found beside the document is offered', before: converted, event: { type: 'siblingFound', gen: 1 }, after: { siblingExists: true } },
  { name: 'a sibling found for a document no longer open is not', before: converted, event: { type: 'siblingFound', gen: 0 } },

  // The kept copy.
  {
    name: 'a kept copy equal to the file is dropped without asking',
    before: ready,
    event: { type: 'copyFound', gen: 1, copy: copy('正文'), loaded: '正文' },
    effects: [{ kind: 'dropCopy' }],
  },
  {
    name: 'a kept copy is offered, then dropped whatever the answer',
    before: ready,
    event: { type: 'copyFound', gen: 1, copy: copy('正文和没保存的'), loaded: '正文' },
    effects: [{ kind: 'offerCopy', question: asked, text: '正文和没保存的', keptOver: null }, { kind: 'dropCopy' }],
  },
  {
    name: 'a copy kept over a file changed since says so',
    before: ready,
    event: { type: 'copyFound', gen: 1, copy: copy('没保存的', { size_bytes: 5, mtime_unix_ms: 0 }), loaded: '正文' },
    effects: [{ kind: 'offerCopy', question: `${asked}\n${CHANGED_SINCE_COPY}`, text: '没保存的', keptOver: { size_bytes: 5, mtime_unix_ms: 0 } }, { kind: 'dropCopy' }],
  },
  {
    name: 'a copy found for a file no longer open is neither offered nor dropped',
    before: opened(ready, '/d/b.md'),
    event: { type: 'copyFound', gen: 1, copy: copy('没保存的'), loaded: '正文' },
  },
  {
    name: 'a copy taken back is unsaved text',
    before: ready,
    event: { type: 'copyTaken', gen: 1, text: '没保存的', keptOver: { size_bytes: 10, mtime_unix_ms: 1 } },
    after: { content: '没保存的', dirty: true },
  },
  {
    name: 'a copy taken back over a file changed since saves as over the file it was kept over',
    before: ready,
    event: { type: 'copyTaken', gen: 1, text: '没保存的', keptOver: { size_bytes: 5, mtime_unix_ms: 0 } },
    after: { content: '没保存的', dirty: true, seen: { size_bytes: 5, mtime_unix_ms: 0 } },
  },
  {
    name: 'a file that cannot be opened with edits kept for it offers them to be saved elsewhere',
    before: { ...reading, text: 'failed', error: '打开失败：文件不存在: /d/a.md' },
    event: { type: 'copyUnopened', gen: 1, savedAt: '2026-12-14T07:02:00.000Z' },
    after: { lostCopy: '2026-12-14T07:02:00.000Z' },
  },
  { name: 'such a copy is not offered as lost while the file opened', before: ready, event: { type: 'copyUnopened', gen: 1, savedAt: 'x' } },
  { name: 'such a copy for a file no longer open is not', before: { ...reading, text: 'failed' }, event: { type: 'copyUnopened', gen: 0, savedAt: 'x' } },
  { name: 'saved elsewhere or dropped, it is offered no more', before: { ...reading, text: 'failed', lostCopy: 'x' }, event: { type: 'lostCopyClosed' }, after: { lostCopy: null } },
  { name: 'the load done lets the import status be asked', before: { ...ready, loaded: false }, event: { type: 'loaded', gen: 1 }, after: { loaded: true } },
  {
    name: 'a file changed since its import names the note that may lag',
    before: ready,
    event: { type: 'importStatusRead', gen: 1, status: { already_imported: true, reimport_needed: true, note_id: 'n7', note_title: '旧' } },
    after: { stale: { id: 'n7', title: '旧' } },
  },
  {
    name: 'a status without the note names nothing',
    before: ready,
    event: { type: 'importStatusRead', gen: 1, status: { already_imported: true, reimport_needed: true, note_id: 'n7' } },
  },

  // Typing.
  { name: 'an edit is unsaved at once', before: ready, event: { type: 'edited' }, after: { dirty: true, edits: 1 } },
  { name: 'the text typed', before: { ...ready, dirty: true, edits: 1 }, event: { type: 'changed', text: '正文！' }, after: { content: '正文！' } },
  { name: 'an edit taken back leaves the file as it was', before: edited, event: { type: 'changed', text: '正文' }, after: { content: '正文', dirty: false } },
  { name: 'a conversion edited back to itself is still not in the file', before: { ...converted, dirty: true }, event: { type: 'changed', text: '# 报告' }, after: {} },

  // Saving.
  { name: 'nothing typed since the read: nothing to write', before: ready, event: { type: 'saveAsked' } },
  { name: 'no file: nothing to write', before: { ...initialMdFile, dirty: true }, event: { type: 'saveAsked' } },
  {
    name: 'an edit writes the text over the file as it was read',
    before: edited,
    event: { type: 'saveAsked' },
    effects: [{ kind: 'write', write: { gen: 1, path: '/d/a.md', body: '正文改', encoding: 'gbk', check: { size_bytes: 10, mtime_unix_ms: 1 }, edits: 2 } }],
  },
  {
    name: 'replacement characters are written only when the user agrees',
    before: { ...edited, replacement: true },
    event: { type: 'saveAsked' },
    effects: [{ kind: 'confirm', question: REPLACEMENT_QUESTION }, { kind: 'write', write: writeOf(edited) }],
  },
  {
    name: 'a conversion saves without typing, asking first over a file already beside the document',
    before: converted,
    event: { type: 'saveAsked' },
    effects: [
      { kind: 'confirmIfExists', path: '/d/r.md', question: overSiblingQuestion('/d/r.md') },
      { kind: 'write', write: { gen: 1, path: '/d/r.md', body: '# 报告', encoding: 'utf-8', check: null, edits: 0 } },
    ],
  },
  {
    name: 'an encoding not known is written as UTF-8 (none named)',
    before: { ...edited, encoding: '' },
    event: { type: 'saveAsked' },
    effects: [{ kind: 'write', write: writeOf(edited, { encoding: null }) }],
  },
  {
    name: 'changed outside: the same text goes over the file as it is now, if the user agrees',
    before: edited,
    event: { type: 'changedOutside', write: writeOf(edited) },
    effects: [{ kind: 'confirm', question: CHANGED_OUTSIDE_QUESTION }, { kind: 'write', write: writeOf(edited, { check: null }) }],
  },
  { name: 'changed outside after another file opened: not asked, not written', before: opened(edited, '/d/b.md'), event: { type: 'changedOutside', write: writeOf(edited) } },
  {
    name: 'saved: clean, the file as written is the one the next save expects',
    before: edited,
    event: { type: 'saved', write: writeOf(edited), result: { size_bytes: 12, mtime_unix_ms: 2 } },
    after: { dirty: false, size: 12, seen: { size_bytes: 12, mtime_unix_ms: 2 }, fileText: '正文改', info: '已保存 (0.0 KB)' },
  },
  {
    name: 'saved while typing went on: still unsaved',
    before: { ...edited, content: '正文改！', edits: 3 },
    event: { type: 'saved', write: writeOf(edited), result: { size_bytes: 12, mtime_unix_ms: 2 } },
    after: { size: 12, seen: { size_bytes: 12, mtime_unix_ms: 2 }, fileText: '正文改', info: '已保存 (0.0 KB)' },
  },
  {
    name: 'saved in GBK with characters it lacks: says how many became references',
    before: { ...edited, replacement: true },
    event: { type: 'saved', write: writeOf(edited), result: { size_bytes: 2048, mtime_unix_ms: 2, outside_gbk: 2 } },
    after: { dirty: false, replacement: false, size: 2048, seen: { size_bytes: 2048, mtime_unix_ms: 2 }, fileText: '正文改', info: `已保存 (2.0 KB)，${outsideGbkNote(2)}` },
  },
  {
    name: 'a conversion saved is in the file',
    before: converted,
    event: { type: 'saved', write: writeOf(converted), result: { size_bytes: 8, mtime_unix_ms: 2 } },
    after: { convertedUnsaved: false, seen: { size_bytes: 8, mtime_unix_ms: 2 }, fileText: '# 报告', info: '已保存 (0.0 KB)' },
  },
  { name: 'saved after another file opened: that file is left as it is', before: opened(edited, '/d/b.md'), event: { type: 'saved', write: writeOf(edited), result: { size_bytes: 12, mtime_unix_ms: 2 } } },
  { name: 'a failed save says why and stays unsaved', before: edited, event: { type: 'saveFailed', reason: '磁盘已满' }, after: { error: '保存失败：磁盘已满' } },
  {
    name: '另存为 written: clean, and said once the file it wrote is open',
    before: edited,
    event: { type: 'savedAs', target: '/d/b.md', result: { size_bytes: 12, mtime_unix_ms: 2 } },
    after: { dirty: false, size: 12, info: '已另存为：/d/b.md', infoFor: '/d/b.md' },
  },

  // Converting again.
  {
    name: 'converted again after a save: clean, and the next save writes it',
    before: { ...converted, content: '# 改过', dirty: true, convertedUnsaved: false, fileText: '# 改过' },
    event: { type: 'reconverted', gen: 1, result: { markdown: '# 第二版', source_format: 'docx', fallback_used: false } },
    after: { content: '# 第二版', dirty: false, convertedUnsaved: true, info: RECONVERTED },
  },
  { name: 'a conversion again for a file no longer open is dropped', before: opened(converted, '/d/b.md'), event: { type: 'reconverted', gen: 1, result: { markdown: '# 第二版' } } },
  { name: 'a failed conversion again says why', before: converted, event: { type: 'reconvertFailed', gen: 1, reason: '转换超时' }, after: { error: '重新转换失败：转换超时' } },

  // Into the library.
  {
    name: 'a file not yet imported becomes a new note',
    before: edited,
    event: { type: 'importChecked', status: { already_imported: false, reimport_needed: false } },
    effects: [{ kind: 'importNote', mode: 'create', existingNoteId: null }],
  },
  {
    name: 'a file imported and unchanged needs nothing',
    before: ready,
    event: { type: 'importChecked', status: { already_imported: true, reimport_needed: false, imported_at: '昨天' } },
    after: { info: '该文件已是最新，无需重导（已在 昨天 导入）' },
  },
  {
    name: 'a file changed since its import asks how',
    before: ready,
    event: { type: 'importChecked', status: { already_imported: true, reimport_needed: true, imported_at: '昨天', note_id: 'n7', note_title: '旧' } },
    after: { reimportQuestion: { importedAt: '昨天', noteTitle: '旧', noteId: 'n7' } },
  },
  {
    name: 'the answer imports by its mode over the note named',
    before: { ...ready, reimportQuestion: { importedAt: '昨天', noteTitle: '旧', noteId: 'n7' } },
    event: { type: 'reimportAnswered', mode: 'as-new' },
    after: { reimportQuestion: null },
    effects: [{ kind: 'importNote', mode: 'as-new', existingNoteId: 'n7' }],
  },
  {
    name: 'the question dismissed imports nothing',
    before: { ...ready, reimportQuestion: { importedAt: '昨天', noteTitle: '旧', noteId: 'n7' } },
    event: { type: 'reimportAnswered', mode: null },
    after: { reimportQuestion: null },
  },
  { name: 'an answer with no question open imports nothing', before: ready, event: { type: 'reimportAnswered', mode: 'update' }, after: {} },
  { name: 'imported again: the banner closes', before: { ...ready, stale: { id: 'n7', title: '旧' } }, event: { type: 'reimported' }, after: { stale: null, info: REIMPORTED } },
  { name: 'an import failure says why', before: ready, event: { type: 'importFailed', reason: '锁' }, after: { error: '导入失败：锁' } },
  { name: 'a reimport failure says why', before: ready, event: { type: 'reimportFailed', reason: '锁' }, after: { error: '重新导入失败：锁' } },

  // The bars.
  { name: 'a dialog failure shows its own text', before: ready, event: { type: 'failed', text: 'dialog cancelled: x' }, after: { error: 'dialog cancelled: x' } },
  { name: '× on the error bar', before: { ...ready, error: 'x' }, event: { type: 'errorClosed' }, after: { error: null } },
  { name: '× on the info bar', before: { ...ready, info: 'x' }, event: { type: 'infoClosed' }, after: { info: null } },
  { name: '× on the stale-note banner', before: { ...ready, stale: { id: 'n7', title: '旧' } }, event: { type: 'staleClosed' }, after: { stale: null } },
]

describe('mdFileReducer', () => {
  it.each(rows)('$name', ({ before, event, after, whole, effects }) => {
    const step = mdFileReducer(before, event)
    if (whole) expect(step.state).toEqual(whole)
    else if (after) expect(step.state).toEqual({ ...before, ...after })
    else expect(step.state).toBe(before)
    expect(step.effects).toEqual(effects ?? [])
  })

  it('plays a session through: open, read, type, save while typing goes on, save again', () => {
    const events: MdFileEvent[] = [
      { type: 'opened', mark: 1, path: '/d/a.md', external: '' },
      { type: 'read', gen: 1, file: read('正文') },
      { type: 'loaded', gen: 1 },
      { type: 'edited' },
      { type: 'changed', text: '正文一' },
    ]
    const typed = events.reduce((s, e) => mdFileReducer(s, e).state, initialMdFile)
    const [first] = mdFileReducer(typed, { type: 'saveAsked' }).effects
    expect(first).toEqual({ kind: 'write', write: writeOf(typed) })
    const more = [{ type: 'edited' }, { type: 'changed', text: '正文一二' }] as MdFileEvent[]
    const typing = more.reduce((s, e) => mdFileReducer(s, e).state, typed)
    const saved = mdFileReducer(typing, { type: 'saved', write: (first as { write: MdWrite }).write, result: { size_bytes: 12, mtime_unix_ms: 2 } }).state
    expect(saved).toMatchObject({ dirty: true, content: '正文一二', fileText: '正文一', seen: { size_bytes: 12, mtime_unix_ms: 2 } })
    expect(mdFileReducer(saved, { type: 'saveAsked' }).effects).toEqual([
      { kind: 'write', write: { gen: 1, path: '/d/a.md', body: '正文一二', encoding: 'gbk', check: { size_bytes: 12, mtime_unix_ms: 2 }, edits: 2 } },
    ])
  })
})
