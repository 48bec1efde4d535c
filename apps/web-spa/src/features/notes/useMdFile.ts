// The Markdown file editor's engine: the file session of "/md-editor".  It
// takes its file only from the user's own choice handed over in memory
// (mdPath: the dialogs, the command line, a second launch), reads it in its
// own encoding or converts a document to the Markdown file beside it, holds
// the text and whether it is saved, saves it back (asking before it writes
// over a change made outside, over replacement characters, or over an
// existing file beside a converted document), saves it elsewhere, copies it
// into the note library, and asks before the text is left: on a route
// change, a reload, and when the program quits (platform/flush: the quit
// question reads its unsaved state from here).  An end that cannot ask
// keeps a recovery copy, offered when the file is next opened; a file
// changed outside since the copy was taken is said so, and saving the text
// taken back asks before it writes over that change.
//
// What the session becomes after each event, and which steps the event
// asks for, is mdFileReducer; this hook runs the steps (the backend, the
// questions, the navigation) and reports their outcomes as events.

import { useCallback, useEffect, useRef, useState } from 'react'
import { useBlocker, useLocation, useNavigate } from 'react-router'
import { useAdapter } from '../../lib/adapter'
import { useImportMarkdown } from '../../lib/data/notes'
import { useUserId } from '../../lib/data/start'
import { errorText } from '../../utils/errors'
import { LEAVE_QUESTION } from '../../hooks/useLeaveGuard'
import { registerUnsaved } from '../../platform/flush'
import { mdRecoveryKey } from '../../utils/recovery'
import { MD_EDITOR_PATH, mdChoiceFor, mdOpenOf, mdOpenState, type MdFileChoice } from '../../utils/mdPath'
import { flushPendingEdits } from './pendingEdits'
import { dropCopyQuestion, fileName, saveKeptCopyAs } from './keptFileCopy'
import {
  initialMdFile,
  LARGE_FILE_BYTES,
  mdFileReducer,
  REPLACEMENT_QUESTION,
  type Conversion,
  type MdEffect,
  type MdFileEvent,
  type MdFileState,
  type MdWrite,
  type ReimportMode,
  type ReimportQuestion,
  type TextState,
} from './mdFileReducer'

export { CHANGED_OUTSIDE_QUESTION, CHANGED_SINCE_COPY, kb } from './mdFileReducer'
export type { Conversion, ReimportMode, ReimportQuestion, TextState } from './mdFileReducer'

// The backend's refusal of a save over a file changed since it was read.
const CHANGED_ON_DISK = '文件已在外部修改'
const noteAddress = (r: unknown) => {
  const id = (r as Record<string, unknown>).note_id
  return `/notes/${encodeURIComponent(typeof id === 'string' ? id : '')}`
}

// An edit on text already unsaved moves only the edit count, which the page
// does not show: it is not drawn again for each key of a long text.
const drawnAlike = (a: MdFileState, b: MdFileState) => (Object.keys(a) as (keyof MdFileState)[]).every((k) => k === 'edits' || a[k] === b[k])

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
  /** The file cannot be opened, but its edits were kept when the program last ended: when. */
  lostCopy: string | null
  /** Writes those edits to a file the user chooses, and opens it. */
  saveLostCopy: () => Promise<void>
  dropLostCopy: () => Promise<void>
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

  const [state, setState] = useState(initialMdFile)
  // The session as of the last event: read by steps that run after an
  // await, and straight after the editor hands over a pending text.
  const latest = useRef(state)
  const dispatch = useCallback((event: MdFileEvent): MdEffect[] => {
    const { state: next, effects } = mdFileReducer(latest.current, event)
    if (!drawnAlike(latest.current, next)) setState(next)
    latest.current = next
    return effects
  }, [])
  const { gen, loaded, dirty, path: openPath } = state

  // Reads (or converts) the chosen file on each open; the user id's arrival does not read again.
  useEffect(() => {
    const load = async (at: number, step: MdEffect & { kind: 'read' | 'convert' }) => {
      try {
        if (step.kind === 'convert') dispatch({ type: 'converted', gen: at, result: await adapter.md.convertExternalFile(step.external) })
        else dispatch({ type: 'read', gen: at, file: await adapter.md.readFile(step.path) })
        if (at !== latest.current.gen) return
        await offerCopy(at, step.path, latest.current.content)
        await adapter.md.addRecentFile(step.path)
        if (step.kind === 'convert')
          adapter.md.getFileInfo(step.path).then(
            () => dispatch({ type: 'siblingFound', gen: at }),
            () => undefined,
          )
        dispatch({ type: 'loaded', gen: at })
      } catch (e) {
        dispatch({ type: 'openFailed', gen: at, reason: errorText(e) })
        // Edits kept for a file that no longer opens are not left unreachable.
        const copy = await adapter.recovery.find(mdRecoveryKey(step.path)).catch(() => null)
        if (copy) dispatch({ type: 'copyUnopened', gen: at, savedAt: copy.saved_at })
      }
    }
    // Text kept when the program last ended without asking: offered once
    // the file's own text is here, and dropped whatever the answer.
    const offerCopy = async (at: number, file: string, fileText: string) => {
      const key = mdRecoveryKey(file)
      const copy = await adapter.recovery.find(key).catch(() => null)
      if (!copy) return
      for (const step of dispatch({ type: 'copyFound', gen: at, copy, loaded: fileText })) {
        if (step.kind === 'offerCopy' && window.confirm(step.question)) dispatch({ type: 'copyTaken', gen: at, text: step.text, keptOver: step.keptOver })
        if (step.kind === 'dropCopy') await adapter.recovery.drop(key).catch(() => undefined)
      }
    }
    for (const step of dispatch({ type: 'opened', mark: openMark, path, external }))
      if (step.kind === 'read' || step.kind === 'convert') void load(latest.current.gen, step)
  }, [adapter, dispatch, path, external, openMark])

  // The import status, once both the file and the user id are known.
  useEffect(() => {
    if (!userId || !openPath || !loaded) return
    adapter.md.checkImportStatus(userId, openPath).then(
      (status) => dispatch({ type: 'importStatusRead', gen, status }),
      () => undefined,
    )
  }, [adapter, dispatch, userId, openPath, gen, loaded])

  useEffect(() => {
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (latest.current.dirty) e.preventDefault()
    }
    window.addEventListener('beforeunload', onBeforeUnload)
    return () => window.removeEventListener('beforeunload', onBeforeUnload)
  }, [])

  const blocker = useBlocker(() => latest.current.dirty)
  useEffect(() => {
    if (blocker.state !== 'blocked') return
    if (window.confirm(LEAVE_QUESTION)) blocker.proceed()
    else blocker.reset()
  }, [blocker])

  // Runs a save's steps: its questions, then the write; true once the file
  // holds the text and nothing was typed after it was taken.
  const runSave = useCallback(
    async (steps: MdEffect[]): Promise<boolean> => {
      const write = async (w: MdWrite): Promise<boolean> => {
        try {
          const result = await adapter.md.writeFile(w.path, w.body, w.encoding, w.check ?? undefined)
          dispatch({ type: 'saved', write: w, result })
          return w.gen === latest.current.gen && w.edits === latest.current.edits
        } catch (e) {
          if (w.check === null || errorText(e) !== CHANGED_ON_DISK) {
            dispatch({ type: 'saveFailed', reason: errorText(e) })
            return false
          }
          const again = dispatch({ type: 'changedOutside', write: w })
          return again.length > 0 && runSave(again)
        }
      }
      for (const step of steps) {
        if (step.kind === 'confirm' && !window.confirm(step.question)) return false
        if (step.kind === 'confirmIfExists') {
          const exists = await adapter.md.getFileInfo(step.path).then(
            () => true,
            () => false,
          )
          if (exists && !window.confirm(step.question)) return false
        }
        if (step.kind === 'write') return write(step.write)
      }
      return true
    },
    [adapter, dispatch],
  )

  const save = useCallback(async (): Promise<boolean> => {
    if (!latest.current.path) return false
    flushPendingEdits()
    return runSave(dispatch({ type: 'saveAsked' }))
  }, [dispatch, runSave])

  // While the text is unsaved the quit question knows of it: 保存 saves it
  // here; an end that cannot ask keeps a recovery copy.
  useEffect(() => {
    if (!dirty || !openPath) return
    return registerUnsaved({
      save,
      copy: () => {
        flushPendingEdits()
        const { content, seen } = latest.current
        return { key: mdRecoveryKey(openPath), text: content, ...(seen ? { base: JSON.stringify(seen) } : {}) }
      },
    })
  }, [dirty, openPath, save])

  const saveAs = async () => {
    const from = latest.current.path
    if (!from) return
    try {
      const target = await adapter.md.saveDialog(fileName(from))
      if (!target) return
      flushPendingEdits()
      const { replacement, content, encoding } = latest.current
      if (replacement && !window.confirm(REPLACEMENT_QUESTION)) return
      const result = await adapter.md.writeFile(target, content, encoding || null)
      dispatch({ type: 'savedAs', target, result })
      openChoice({ path: target, external: null })
      await adapter.md.addRecentFile(target)
    } catch (e) {
      dispatch({ type: 'failed', text: errorText(e) })
    }
  }

  const openFile = async () => {
    try {
      const chosen = await adapter.md.openDialog()
      if (chosen) openChoice(mdChoiceFor(chosen))
    } catch (e) {
      dispatch({ type: 'failed', text: errorText(e) })
    }
  }

  const reconvert = async () => {
    const { external: source, gen: at } = latest.current
    if (!source) return
    try {
      dispatch({ type: 'reconverted', gen: at, result: await adapter.md.convertExternalFile(source) })
    } catch (e) {
      dispatch({ type: 'reconvertFailed', gen: at, reason: errorText(e) })
    }
  }

  // Puts the text into the library as the step asks, then opens the note.
  const importNote = async (step: MdEffect) => {
    const file = latest.current.path
    if (step.kind !== 'importNote' || !userId || !file) return
    const r = await importMarkdown({ user_id: userId, path: file, title: null, body: latest.current.content, mode: step.mode, existing_note_id: step.existingNoteId })
    navigate(noteAddress(r))
  }

  const importToLibrary = async () => {
    const file = latest.current.path
    if (!userId || !file) return
    flushPendingEdits()
    try {
      for (const step of dispatch({ type: 'importChecked', status: await adapter.md.checkImportStatus(userId, file) })) await importNote(step)
    } catch (e) {
      dispatch({ type: 'importFailed', reason: errorText(e) })
    }
  }

  /** The answer to the question over a file changed since its import: a mode, or null when dismissed. */
  const answerReimport = async (mode: ReimportMode | null) => {
    try {
      for (const step of dispatch({ type: 'reimportAnswered', mode })) await importNote(step)
    } catch (e) {
      dispatch({ type: 'importFailed', reason: errorText(e) })
    }
  }

  const reimport = async () => {
    const { stale, path: file } = latest.current
    if (!userId || !stale) return
    flushPendingEdits()
    try {
      await importMarkdown({ user_id: userId, path: file, title: stale.title, body: latest.current.content, mode: 'update' })
      dispatch({ type: 'reimported' })
    } catch (e) {
      dispatch({ type: 'reimportFailed', reason: errorText(e) })
    }
  }

  const saveLostCopy = async () => {
    const file = latest.current.path
    try {
      const saved = await saveKeptCopyAs(adapter, file)
      if (!saved) return
      dispatch({ type: 'lostCopyClosed' })
      dispatch({ type: 'savedAs', target: saved.target, result: saved.result })
      openChoice({ path: saved.target, external: null })
    } catch (e) {
      dispatch({ type: 'failed', text: errorText(e) })
    }
  }

  const dropLostCopy = async () => {
    const file = latest.current.path
    if (!window.confirm(dropCopyQuestion(file))) return
    await adapter.recovery.drop(mdRecoveryKey(file)).catch(() => undefined)
    dispatch({ type: 'lostCopyClosed' })
  }

  // Until the open this navigation made has begun, the file shown before is not this one's.
  const textState: TextState = !path ? 'none' : state.mark !== openMark ? 'loading' : state.text
  return {
    path,
    external,
    userId,
    textState,
    content: state.content,
    size: state.size,
    encoding: state.encoding,
    dirty,
    large: state.size > LARGE_FILE_BYTES,
    error: state.error,
    info: state.info,
    stale: state.stale,
    conversion: state.conversion,
    siblingExists: state.siblingExists,
    clearError: () => dispatch({ type: 'errorClosed' }),
    clearInfo: () => dispatch({ type: 'infoClosed' }),
    closeStale: () => dispatch({ type: 'staleClosed' }),
    edited: () => dispatch({ type: 'edited' }),
    changed: (text: string) => dispatch({ type: 'changed', text }),
    save,
    saveAs,
    openFile,
    openExisting: () => openChoice({ path, external: null }),
    reconvert,
    importToLibrary,
    reimportQuestion: state.reimportQuestion,
    answerReimport,
    reimport,
    lostCopy: state.lostCopy,
    saveLostCopy,
    dropLostCopy,
  }
}
