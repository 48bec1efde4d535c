// The note page's save engine: it reads the note, holds the draft (title,
// body, links) and saves it by itself: three seconds after the last change
// (and, while typing goes on without a pause, ten seconds after the first
// change not yet saved), at once when asked (Ctrl/Cmd+S, the editor's save, export, delete), when
// the page is hidden or left, and before the program quits.  Saves run one
// at a time; a change made meanwhile waits as a snapshot of the whole draft
// and goes next.  Leaving the page asks first when the edits could not be
// saved.  Whenever the user's notes are refreshed (a sync pass, a restore,
// a save) the note is read again and what changed elsewhere is merged into
// the draft, also while the user types (noteMerge); a save names the text
// the draft last matched in store, so a pass's text stored while the save
// was on its way is merged by the backend, not written over; a note deleted
// elsewhere is said to be gone, and its edits can only go to a new note.
// While the last save failed (a held file, a full disk) the edits count as
// unsaved input when the program quits (保存 tries again), and an end that
// cannot ask keeps them as a recovery copy, offered when the note next
// opens.

import { useCallback, useEffect, useRef, useState } from 'react'
import { useAdapter, type Note, type NoteEntityLink } from '../../lib/adapter'
import { readNote, useNotesRefreshed, useUpdateNote } from '../../lib/data/notes'
import { errorText } from '../../utils/errors'
import { registerFlush } from '../../platform/flush'
import { nextSaveLabelChange, storedTitle, type SaveStatus } from './notes'
import { useMovingNow } from '../../hooks/useMovingNow'
import { isMod, useLeaveGuard } from './noteParts'
import { LEAVE_QUESTION } from '../../hooks/useLeaveGuard'
import { flushPendingEdits } from './pendingEdits'
import { useRecoveryOffer, useUnsavedInput } from '../../hooks/useUnsavedInput'
import { noteRecoveryKey } from '../../utils/recovery'
import { mergeNote } from './noteMerge'

export const DELETED_ELSEWHERE = '这条笔记已被删除，修改尚未保存。'
/** Said when a refresh finds the open note deleted and nothing typed waits. */
export const GONE_ELSEWHERE = '这条笔记已在别处删除。'

/** Said when a merge kept both versions of places the body changed on both sides. */
export const keptBothNotice = (n: number) => `另一台设备也改了正文的同一处（${n} 处）：两边的文字都已保留，请检查后删去不要的。`
/** Said when both sides changed the title: the typed one holds. */
export const otherTitleNotice = (t: string) => `另一台设备把标题改成了「${t}」，这里保留了你输入的标题。`

/** How long after the last change the draft is saved. */
export const AUTOSAVE_DELAY_MS = 3000
/** The longest a change waits while typing goes on without a pause. */
export const AUTOSAVE_MAX_WAIT_MS = 10_000

export interface NoteDraft {
  title: string
  body: string
  links: NoteEntityLink[]
}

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

// The links as a set: the backend answers them in an order of its own.
const linkKeys = (links: NoteEntityLink[]) =>
  links
    .map((l) => `${l.entity_type}:${l.entity_id}`)
    .sort()
    .join(',')

/** Whether two drafts store the same note. */
function sameDraft(a: NoteDraft, b: NoteDraft): boolean {
  return storedTitle(a.title) === storedTitle(b.title) && a.body === b.body && linkKeys(a.links) === linkKeys(b.links)
}

export function useNoteAutosave(id: string, userId: string): NoteAutosave {
  const adapter = useAdapter()
  const updateNote = useUpdateNote()
  const [note, setNote] = useState<Note | null | undefined>(undefined)
  const [loadError, setLoadError] = useState<string | null>(null)
  const [title, setTitle] = useState('')
  const [body, setBody] = useState('')
  const [links, setLinks] = useState<NoteEntityLink[]>([])
  const [status, setStatus] = useState<SaveStatus>('idle')
  const [lastSaved, setLastSaved] = useState<number | null>(null)
  const [failure, setFailure] = useState<string | null>(null)
  const [gone, setGone] = useState(false)
  const [notice, setNotice] = useState<string | null>(null)

  const draft = useRef<NoteDraft>({ title, body, links })
  draft.current = { title, body, links }
  const dirty = useRef(false)
  // The note as last read or saved: a draft brought back to it (an indent
  // taken back) has nothing to save.
  const stored = useRef<NoteDraft | null>(null)
  const loaded = useRef(false)
  const timer = useRef<number | undefined>(undefined)
  // When the first change not yet handed to a save was made.
  const unsavedSince = useRef<number | undefined>(undefined)
  const counter = useRef(0)
  const queued = useRef<NoteDraft | null>(null)
  const running = useRef<Promise<boolean> | null>(null)
  const lastFailure = useRef('')
  const alive = useRef(true)
  // The newest read of the note after a refresh: an older answer is dropped.
  const reads = useRef(0)

  useEffect(() => {
    let active = true
    readNote(adapter, userId, id)
      .then(({ note: n, links: l }) => {
        if (!active) return
        setNote(n)
        if (n) {
          setTitle(n.title)
          setBody(n.body)
          setLinks(l)
          stored.current = { title: n.title, body: n.body, links: l }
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

  // The label's "N 秒前" moves on while the page stays open and shown: the
  // page draws again when the label changes, not on a fixed beat.
  useMovingNow(nextSaveLabelChange(lastSaved, Date.now()), noTick)

  const drain = useCallback(async (): Promise<boolean> => {
    let ok = true
    while (queued.current) {
      const snap = queued.current
      queued.current = null
      const mine = ++counter.current
      setStatus('saving')
      setFailure(null)
      try {
        const res = await updateNote(userId, id, {
          id,
          title: storedTitle(snap.title),
          body: snap.body,
          entity_links: snap.links,
          // What a pass stored since the draft last matched the store is
          // merged with the edit by the backend, never written over.
          ...(stored.current ? { base_body: stored.current.body } : {}),
        })
        if (!res) {
          const err = new Error(DELETED_ELSEWHERE)
          ;(err as Error & { gone?: boolean }).gone = true
          throw err
        }
        ok = true
        stored.current = snap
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
  }, [updateNote, userId, id])

  const persist = useCallback(
    (force = false): Promise<boolean> => {
      flushPendingEdits()
      if (!loaded.current) return Promise.resolve(true)
      window.clearTimeout(timer.current)
      timer.current = undefined
      unsavedSince.current = undefined
      if (!force && !dirty.current) return running.current ?? Promise.resolve(true)
      if (!force && !running.current && stored.current && sameDraft(draft.current, stored.current)) {
        dirty.current = false
        return Promise.resolve(true)
      }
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

  const changed = useCallback(() => {
    if (!loaded.current) return
    dirty.current = true
    const now = Date.now()
    unsavedSince.current ??= now
    window.clearTimeout(timer.current)
    const wait = Math.max(0, Math.min(AUTOSAVE_DELAY_MS, unsavedSince.current + AUTOSAVE_MAX_WAIT_MS - now))
    timer.current = window.setTimeout(() => void persist(false), wait)
  }, [persist])

  // The note as stored now, merged into the draft.  A save running or
  // started meanwhile is waited for or left to its own refresh, so the
  // merge is always against the text the draft last matched in store.
  const takeIn = useCallback(async () => {
    if (!loaded.current) return
    while (running.current) await running.current
    const mine = ++reads.current
    const saves = counter.current
    let fresh: Awaited<ReturnType<typeof readNote>>
    try {
      fresh = await readNote(adapter, userId, id)
    } catch {
      return
    }
    if (!alive.current || !loaded.current || mine !== reads.current || running.current || saves !== counter.current) return
    const base = stored.current
    if (!base) return
    if (!fresh.note) {
      const pending = dirty.current || (!sameDraft(draft.current, base))
      lastFailure.current = pending ? DELETED_ELSEWHERE : GONE_ELSEWHERE
      setFailure(lastFailure.current)
      setStatus(pending ? 'error' : 'idle')
      setGone(true)
      return
    }
    const theirs: NoteDraft = { title: fresh.note.title, body: fresh.note.body, links: fresh.links }
    if (sameDraft(theirs, base)) return
    flushPendingEdits()
    const typed = draft.current
    const merged = mergeNote(base, typed, theirs)
    stored.current = theirs
    draft.current = merged.draft
    setNote(fresh.note)
    setTitle(merged.draft.title)
    setBody(merged.draft.body)
    setLinks(merged.draft.links)
    const said = [merged.keptBoth > 0 ? keptBothNotice(merged.keptBoth) : null, merged.otherTitle !== null ? otherTitleNotice(merged.otherTitle) : null]
    if (said.some((t) => t !== null)) setNotice(said.filter((t) => t !== null).join(' '))
    // What was typed goes out with the other side's changes in it.
    if (!sameDraft(merged.draft, theirs)) changed()
  }, [adapter, userId, id, changed])
  useNotesRefreshed(userId, takeIn)
  const onTitle = (t: string) => {
    setTitle(t)
    draft.current = { ...draft.current, title: t }
    changed()
  }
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
    return ok || window.confirm(`笔记保存失败：${lastFailure.current}。${LEAVE_QUESTION}`)
  }, [persist])
  useLeaveGuard(() => dirty.current || timer.current !== undefined || running.current !== null, decide)

  // Edits whose last save failed: only saving again, or the user, can settle them.
  const recoveryKey = noteRecoveryKey(id)
  useUnsavedInput(
    status === 'error',
    // A copy the end's own retry made needless is not offered: it matches the stored note.
    () => (loaded.current ? { key: recoveryKey, text: JSON.stringify(draft.current) } : null),
    () => persist(true),
  )
  useRecoveryOffer(recoveryKey, note !== undefined && note !== null, (copy) => {
    let kept: Partial<NoteDraft> | null = null
    try {
      kept = JSON.parse(copy.text) as Partial<NoteDraft>
    } catch {
      kept = null
    }
    if (!kept || typeof kept !== 'object' || typeof kept.title !== 'string' || typeof kept.body !== 'string') return null
    const back: NoteDraft = { title: kept.title, body: kept.body, links: Array.isArray(kept.links) ? kept.links : draft.current.links }
    if (stored.current && sameDraft(back, stored.current)) return null
    return () => {
      setTitle(back.title)
      setBody(back.body)
      setLinks(back.links)
      draft.current = back
      changed()
    }
  })

  return {
    note,
    loadError,
    title,
    body,
    links,
    status,
    lastSaved,
    failure,
    gone,
    notice,
    onTitle,
    onBody,
    onLinks,
    changed,
    persist,
    current: () => {
      flushPendingEdits()
      return draft.current
    },
    lastFailure: () => lastFailure.current,
    release: () => {
      dirty.current = false
      loaded.current = false
      window.clearTimeout(timer.current)
      timer.current = undefined
      unsavedSince.current = undefined
    },
    flashSaved: () => {
      setStatus('saved')
      setLastSaved(Date.now())
      window.setTimeout(() => {
        if (alive.current) setStatus((s) => (s === 'saved' ? 'idle' : s))
      }, 1500)
    },
  }
}
