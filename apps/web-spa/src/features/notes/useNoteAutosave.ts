// The note page's save engine: it reads the note, holds the draft (title,
// body, links) and saves it by itself: three seconds after the last change
// (and, while typing goes on without a pause, ten seconds after the first
// change not yet saved), at once when asked (Ctrl/Cmd+S, the editor's save,
// export, delete), when the page is hidden or left, and before the program
// quits.  Saves run one at a time; a change made meanwhile goes next, as the
// whole draft.  Whenever the user's notes are refreshed (a sync pass, a
// restore, a save) the note is read again and what changed elsewhere is
// merged into the draft, also while the user types; a note deleted
// elsewhere is said to be gone, and its edits can only go to a new note.
//
// Typed text counts as unsaved input from the first key until a save of it
// is confirmed stored: leaving the page asks when it could not be saved,
// quitting asks while a save is unconfirmed or failed (保存 waits for it or
// tries again), and an end that cannot ask keeps the draft as a recovery
// copy, offered when the note next opens.
//
// What the engine holds after each event, and which steps that asks for, is
// noteSaveReducer; this hook runs the steps (the timer, the backend) and
// reports their outcomes as events.

import { useCallback, useEffect, useRef, useState } from 'react'
import { useAdapter, type Note, type NoteEntityLink } from '../../lib/adapter'
import { readNote, useNotesRefreshed, useUpdateNote } from '../../lib/data/notes'
import { errorText } from '../../utils/errors'
import { registerFlush, registerUnsaved } from '../../platform/flush'
import { nextSaveLabelChange, type SaveStatus } from './notes'
import { useMovingNow } from '../../hooks/useMovingNow'
import { isMod, useLeaveGuard } from './noteParts'
import { LEAVE_QUESTION } from '../../hooks/useLeaveGuard'
import { flushPendingEdits } from './pendingEdits'
import { useRecoveryOffer } from '../../hooks/useUnsavedInput'
import { noteRecoveryKey } from '../../utils/recovery'
import {
  DELETED_ELSEWHERE,
  holdsUnsaved,
  inFlight,
  initialNoteSave,
  noteSaveReducer,
  readRecoveryText,
  sameDraft,
  takenBack,
  type NoteDraft,
  type NoteSaveEffect,
  type NoteSaveEvent,
  type NoteSaveState,
} from './noteSaveReducer'

export {
  AUTOSAVE_DELAY_MS,
  AUTOSAVE_MAX_WAIT_MS,
  DELETED_ELSEWHERE,
  GONE_ELSEWHERE,
  keptBothNotice,
  otherTitleNotice,
  type NoteDraft,
} from './noteSaveReducer'

const noTick = () => undefined

export interface NoteAutosave {
  /** The stored note: undefined while it loads, null when there is none. */
  note: Note | null | undefined
  loadError: string | null
  title: string
  body: string
  links: NoteEntityLink[]
  status: SaveStatus
  lastSaved: number | null
  /** Why the last save failed, while it stands. */
  failure: string | null
  /** The note was deleted elsewhere: the edits can only go to a new note. */
  gone: boolean
  /** What a merge of changes made elsewhere kept both ways, while it stands. */
  notice: string | null
  onTitle: (title: string) => void
  /** The editor's text (for a large note after a pause in typing); `changed` marks the edit. */
  onBody: (body: string) => void
  onLinks: (links: NoteEntityLink[]) => void
  /** An edit was made: the draft is unsaved and the autosave timer starts again. */
  changed: () => void
  /** Saves the edits (always when forced); resolves true when the stored note matches them. */
  persist: (force?: boolean) => Promise<boolean>
  /** The draft as it stands, with the editor's pending text. */
  current: () => NoteDraft
  /** The text of the last failed save. */
  lastFailure: () => string
  /** The note was deleted or its edits went to a new note: nothing more is saved here. */
  release: () => void
  /** Shows "saved" for a moment (after a copy of the text). */
  flashSaved: () => void
}

// What the page draws: a change of anything else (an edit on a draft
// already unsaved, the timer) does not draw it again for each key.
const DRAWN: (keyof NoteSaveState)[] = ['note', 'loadError', 'draft', 'status', 'lastSaved', 'failure', 'gone', 'notice']
const drawnAlike = (a: NoteSaveState, b: NoteSaveState) => DRAWN.every((k) => a[k] === b[k])

export function useNoteAutosave(id: string, userId: string): NoteAutosave {
  const adapter = useAdapter()
  const updateNote = useUpdateNote()
  const [state, setState] = useState(initialNoteSave)
  // The engine as of the last event: read by steps that run after an await.
  const latest = useRef(state)
  const timer = useRef<number | undefined>(undefined)
  // Callers waiting for the saves on their way to end.
  const waiters = useRef<((ok: boolean) => void)[]>([])
  const alive = useRef(true)
  const runRef = useRef<(effects: NoteSaveEffect[]) => void>(() => undefined)

  const dispatch = useCallback((event: NoteSaveEvent): NoteSaveEffect[] => {
    const before = latest.current
    const { state: next, effects } = noteSaveReducer(before, event)
    latest.current = next
    if (!drawnAlike(before, next)) setState(next)
    runRef.current(effects)
    return effects
  }, [])

  /** Resolves when no save is on its way or waiting, with the last one's outcome. */
  const settled = useCallback(
    (): Promise<boolean> => (inFlight(latest.current) ? new Promise((resolve) => waiters.current.push(resolve)) : Promise.resolve(true)),
    [],
  )

  const persist = useCallback(
    (force = false): Promise<boolean> => {
      flushPendingEdits()
      dispatch({ type: 'flush', force })
      return settled()
    },
    [dispatch, settled],
  )

  const send = async (seq: number, input: Parameters<typeof updateNote>[2]) => {
    try {
      const res = await updateNote(userId, id, input)
      // The answer is merged with the draft as it stands, the editor's pending text included.
      flushPendingEdits()
      if (res) dispatch({ type: 'saveStored', seq, note: res, now: Date.now() })
      else dispatch({ type: 'saveFailed', seq, reason: DELETED_ELSEWHERE, gone: true })
    } catch (e) {
      dispatch({ type: 'saveFailed', seq, reason: errorText(e), gone: false })
    }
  }
  runRef.current = (effects) => {
    for (const fx of effects) {
      if (fx.kind === 'arm' || fx.kind === 'disarm') {
        window.clearTimeout(timer.current)
        timer.current = undefined
      }
      if (fx.kind === 'arm')
        timer.current = window.setTimeout(() => {
          timer.current = undefined
          void persist(false)
        }, fx.ms)
      if (fx.kind === 'send') void send(fx.seq, fx.input)
      if (fx.kind === 'settled') {
        const waiting = waiters.current
        waiters.current = []
        for (const resolve of waiting) resolve(fx.ok)
      }
    }
  }

  useEffect(() => {
    let active = true
    readNote(adapter, userId, id)
      .then(({ note, links }) => {
        if (active) dispatch({ type: 'loaded', note, links })
      })
      .catch((e) => {
        if (active) dispatch({ type: 'loadFailed', reason: errorText(e) })
      })
    return () => {
      active = false
    }
  }, [adapter, userId, id, dispatch])

  // The label's "N 秒前" moves on while the page stays open and shown: the
  // page draws again when the label changes, not on a fixed beat.
  useMovingNow(nextSaveLabelChange(state.lastSaved, Date.now()), noTick)

  // The note as stored now, merged into the draft.  Saves on their way are
  // waited for (each brings its own answer), so the merge is always against
  // the text the draft last matched in store.
  const takeIn = useCallback(async () => {
    if (!latest.current.live) return
    while (inFlight(latest.current)) await settled()
    dispatch({ type: 'readAsked' })
    const { reads: read, seq } = latest.current
    let fresh: Awaited<ReturnType<typeof readNote>>
    try {
      fresh = await readNote(adapter, userId, id)
    } catch {
      return
    }
    if (!alive.current) return
    flushPendingEdits()
    if (fresh.note) dispatch({ type: 'passStored', read, seq, note: fresh.note, links: fresh.links, now: Date.now() })
    else dispatch({ type: 'deletedElsewhere', read, seq })
  }, [adapter, userId, id, dispatch, settled])
  useNotesRefreshed(userId, takeIn)

  const changed = useCallback(() => void dispatch({ type: 'typed', now: Date.now() }), [dispatch])

  // Flush when the page is hidden or left, and before the program quits.
  useEffect(() => {
    const flush = () => void persist(false)
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') flush()
    }
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (holdsUnsaved(latest.current)) e.preventDefault()
    }
    window.addEventListener('pagehide', flush)
    document.addEventListener('visibilitychange', onVisibility)
    window.addEventListener('beforeunload', onBeforeUnload)
    return () => {
      window.removeEventListener('pagehide', flush)
      document.removeEventListener('visibilitychange', onVisibility)
      window.removeEventListener('beforeunload', onBeforeUnload)
    }
  }, [persist])

  // Until a save of the draft is confirmed stored, the quit question counts
  // it (保存 waits for the save on its way, or tries again) and an end that
  // cannot ask keeps it as a recovery copy.  Leaving the page (or opening
  // another note here) saves its edits to this note, and the quit keeps
  // counting them until that save is stored.
  useEffect(() => {
    alive.current = true
    const unflush = registerFlush(() => persist(false))
    const unregister = registerUnsaved({
      holds: () => holdsUnsaved(latest.current),
      save: async () => (await persist(false)) && !holdsUnsaved(latest.current),
      copy: () => {
        flushPendingEdits()
        const keep = dispatch({ type: 'quit' }).find((fx) => fx.kind === 'keepCopy')
        return keep ? { key: noteRecoveryKey(id), text: keep.text } : null
      },
    })
    return () => {
      alive.current = false
      const s = latest.current
      if (s.dirty || s.armed) void persist(false)
      const done = () => {
        unflush()
        unregister()
      }
      if (inFlight(latest.current)) void settled().finally(done)
      else done()
    }
  }, [persist, dispatch, settled, id])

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
    return ok || window.confirm(`笔记保存失败：${latest.current.lastFailure}。${LEAVE_QUESTION}`)
  }, [persist])
  useLeaveGuard(() => holdsUnsaved(latest.current), decide)

  // A copy kept when the program last ended before the draft was stored.
  useRecoveryOffer(noteRecoveryKey(id), state.note !== undefined && state.note !== null, (copy) => {
    const s = latest.current
    const kept = readRecoveryText(copy.text, s.draft.links)
    if (!kept) return null
    // A copy the stored note already matches (its save went through after all) is not offered.
    if (s.base && sameDraft(takenBack(s, kept), s.base)) return null
    return () => void dispatch({ type: 'copyTaken', kept, now: Date.now() })
  })

  return {
    note: state.note,
    loadError: state.loadError,
    title: state.draft.title,
    body: state.draft.body,
    links: state.draft.links,
    status: state.status,
    lastSaved: state.lastSaved,
    failure: state.failure,
    gone: state.gone,
    notice: state.notice,
    onTitle: (title) => void dispatch({ type: 'typed', now: Date.now(), title }),
    onBody: (body) => void dispatch({ type: 'bodyArrived', body }),
    onLinks: (links) => void dispatch({ type: 'typed', now: Date.now(), links }),
    changed,
    persist,
    current: () => {
      flushPendingEdits()
      return latest.current.draft
    },
    lastFailure: () => latest.current.lastFailure,
    release: () => void dispatch({ type: 'released' }),
    flashSaved: () => {
      dispatch({ type: 'flashed', now: Date.now() })
      window.setTimeout(() => {
        if (alive.current) dispatch({ type: 'flashEnded' })
      }, 1500)
    },
  }
}
