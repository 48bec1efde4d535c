// The note page's save engine as named events: what the page holds for its
// note after each thing that happens to it (read, typed into, a save sent,
// stored or failed, a pass's text read, deleted elsewhere, an end), and
// which outside steps that asks for (arm or stop the autosave timer, send a
// save, tell waiters the saves have settled, keep a recovery copy).  Pure:
// useNoteAutosave runs the steps and reports their outcomes as events.
//
// The draft is the text on the page; `base` is the note as the store holds
// it as far as the page knows: the text the draft was last merged with or
// saved as.  A save names `base` as the text it started from, so text
// stored meanwhile (another device's, brought by a pass) is merged by the
// backend rather than written over; a save's answer becomes the base, and
// what the backend merged into it is taken into the draft at once, so the
// same change is never merged a second time.  Typed text counts as unsaved
// from the first key until a save of it is confirmed stored.

import type { Note, NoteEntityLink } from '../../lib/adapter'
import type { UpdateNoteInput } from '../../types'
import { mergeBody, mergeNote } from './noteMerge'
import { storedTitle, type SaveStatus } from './notes'

export const DELETED_ELSEWHERE = '这条笔记已被删除，修改尚未保存。'
/** Said when a refresh finds the open note deleted and nothing typed waits. */
export const GONE_ELSEWHERE = '这条笔记已在别处删除。'

/**
 * Said when a merge kept both versions of places the body changed on both
 * sides: by the page (which counts them) or by the backend, merging a save
 * with text stored meanwhile (which does not).
 */
export const keptBothNotice = (n?: number) =>
  `另一台设备也改了正文的同一处${n ? `（${n} 处）` : ''}：两边的文字都已保留，请检查后删去不要的。`
/** Said when the text stored meanwhile could not stand with a save in one note and was kept as a note of its own. */
export const keptApartNotice = (title: string) => `另一台设备存的正文和这里的修改合在一起超出了一条笔记的容量，它已原样另存为笔记「${title}」。`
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

// The links as a set: the backend answers them in an order of its own.
const linkKeys = (links: NoteEntityLink[]) =>
  links
    .map((l) => `${l.entity_type}:${l.entity_id}`)
    .sort()
    .join(',')

/** Whether two drafts store the same note. */
export function sameDraft(a: NoteDraft, b: NoteDraft): boolean {
  return storedTitle(a.title) === storedTitle(b.title) && a.body === b.body && linkKeys(a.links) === linkKeys(b.links)
}

export interface NoteSaveState {
  /** The stored note: undefined while it loads, null when there is none. */
  note: Note | null | undefined
  loadError: string | null
  draft: NoteDraft
  /** The note as stored, as far as the page knows (null until read). */
  base: NoteDraft | null
  /** Saves go out: the note is read and not released. */
  live: boolean
  /** Edits not yet handed to a save. */
  dirty: boolean
  /** When the first of them was made: typing without a pause waits at most AUTOSAVE_MAX_WAIT_MS. */
  unsavedSince: number | null
  /** The autosave timer runs. */
  armed: boolean
  /** The save on its way: its number and the draft it sent. */
  sending: { seq: number; draft: NoteDraft } | null
  /** A save was asked for while one was on its way: the draft as it stands then goes next. */
  queued: boolean
  /** Saves sent so far. */
  seq: number
  /** Whether the last save that ended stored its text. */
  lastOk: boolean
  /** Reads of the note after a refresh: the answer of an older read is dropped. */
  reads: number
  status: SaveStatus
  lastSaved: number | null
  /** Why the last save failed, while it stands. */
  failure: string | null
  /** The text of the last failed save. */
  lastFailure: string
  /** The note was deleted elsewhere: the edits can only go to a new note. */
  gone: boolean
  /** What a merge kept both ways, while it stands. */
  notice: string | null
}

const EMPTY: NoteDraft = { title: '', body: '', links: [] }

export const initialNoteSave: NoteSaveState = {
  note: undefined,
  loadError: null,
  draft: EMPTY,
  base: null,
  live: false,
  dirty: false,
  unsavedSince: null,
  armed: false,
  sending: null,
  queued: false,
  seq: 0,
  lastOk: true,
  reads: 0,
  status: 'idle',
  lastSaved: null,
  failure: null,
  lastFailure: '',
  gone: false,
  notice: null,
}

export type NoteSaveEvent =
  | { type: 'loaded'; note: Note | null; links: NoteEntityLink[] }
  | { type: 'loadFailed'; reason: string }
  /** An edit: the parts given are set, and the draft counts as unsaved. */
  | { type: 'typed'; now: number; title?: string; links?: NoteEntityLink[] }
  /** The editor's text, handed over at once or after a pause (its edit was reported by `typed`). */
  | { type: 'bodyArrived'; body: string }
  /** A save asked for: forced (Ctrl/Cmd+S, export, delete), or a flush (the timer, leaving, hiding, quitting). */
  | { type: 'flush'; force: boolean }
  | { type: 'saveStored'; seq: number; note: Note; now: number }
  | { type: 'saveFailed'; seq: number; reason: string; gone: boolean }
  /** A read of the note begins, after the user's notes were refreshed. */
  | { type: 'readAsked' }
  /** Its answer: the note as stored now (another device's change a pass brought, say). */
  | { type: 'passStored'; read: number; seq: number; note: Note; links: NoteEntityLink[]; now: number }
  | { type: 'deletedElsewhere'; read: number; seq: number }
  /** A recovery copy taken back: its draft, with what was stored meanwhile merged in. */
  | { type: 'copyTaken'; now: number; kept: KeptNote }
  /** The note was deleted here or its edits went to a new note: nothing more is saved. */
  | { type: 'released' }
  /** "saved" shown for a moment (after a copy of the text), and its end. */
  | { type: 'flashed'; now: number }
  | { type: 'flashEnded' }
  /** An end nobody can be asked about (the signal to stop, the end of the session). */
  | { type: 'quit' }

export type NoteSaveEffect =
  /** (Re)starts the autosave timer: `due` flushes when it runs out. */
  | { kind: 'arm'; ms: number }
  | { kind: 'disarm' }
  | { kind: 'send'; seq: number; input: UpdateNoteInput }
  /** No save is on its way or waiting any more: `ok` is the last one's outcome. */
  | { kind: 'settled'; ok: boolean }
  | { kind: 'keepCopy'; text: string }

export interface NoteSaveStep {
  state: NoteSaveState
  effects: NoteSaveEffect[]
}

/** What a recovery copy of the note holds: the draft, and the stored text it was typed over. */
export interface KeptNote {
  draft: NoteDraft
  base: NoteDraft | null
}

const NONE: NoteSaveEffect[] = []
const only = (state: NoteSaveState): NoteSaveStep => ({ state, effects: NONE })

/** Whether the page holds typed text no save has been confirmed to store. */
export function holdsUnsaved(s: NoteSaveState): boolean {
  if (!s.live) return false
  return s.dirty || s.armed || s.sending !== null || s.queued || s.status === 'error'
}

/** A save is on its way or waiting. */
export const inFlight = (s: NoteSaveState) => s.sending !== null || s.queued

/** The recovery copy's text: the draft and the stored text it was typed over. */
export function recoveryText(s: NoteSaveState): string {
  return JSON.stringify({ ...s.draft, base: s.base })
}

const isDraft = (v: unknown): v is NoteDraft => {
  const d = v as Partial<NoteDraft> | null
  return !!d && typeof d === 'object' && typeof d.title === 'string' && typeof d.body === 'string'
}

/** A recovery copy's text read back (null: not one of a note); links it lacks are `links`. */
export function readRecoveryText(text: string, links: NoteEntityLink[]): KeptNote | null {
  let kept: unknown
  try {
    kept = JSON.parse(text)
  } catch {
    return null
  }
  if (!isDraft(kept)) return null
  const k = kept as NoteDraft & { base?: unknown }
  const linksOf = (d: NoteDraft) => (Array.isArray(d.links) ? d.links : links)
  const base = isDraft(k.base) ? { title: k.base.title, body: k.base.body, links: linksOf(k.base) } : null
  return { draft: { title: k.title, body: k.body, links: linksOf(k) }, base }
}

/**
 * The draft a recovery copy gives back: typed over a text that changed
 * since (a pass, or the save on its way that stored it after all), what was
 * typed goes in on top of the text stored now.
 */
export function takenBack(s: NoteSaveState, kept: KeptNote): NoteDraft {
  const stored = s.base ?? s.draft
  return kept.base && !sameDraft(kept.base, stored) ? mergeNote(kept.base, kept.draft, stored).draft : kept.draft
}

/** The edit marked: unsaved, the timer started again (waiting less the longer typing goes on). */
function marked(s: NoteSaveState, now: number): NoteSaveStep {
  if (!s.live) return only(s)
  const since = s.unsavedSince ?? now
  const ms = Math.max(0, Math.min(AUTOSAVE_DELAY_MS, since + AUTOSAVE_MAX_WAIT_MS - now))
  return { state: { ...s, dirty: true, unsavedSince: since, armed: true }, effects: [{ kind: 'arm', ms }] }
}

/** The draft as it stands goes out, naming the text it started from. */
function send(s: NoteSaveState): NoteSaveStep {
  const seq = s.seq + 1
  const draft = s.draft
  const input: UpdateNoteInput = {
    id: s.note?.id,
    title: storedTitle(draft.title),
    body: draft.body,
    entity_links: draft.links,
    ...(s.base ? { base_body: s.base.body } : {}),
  }
  const effects: NoteSaveEffect[] = s.armed ? [{ kind: 'disarm' }] : []
  effects.push({ kind: 'send', seq, input })
  return {
    state: { ...s, seq, sending: { seq, draft }, queued: false, dirty: false, unsavedSince: null, armed: false, status: 'saving', failure: null },
    effects,
  }
}

/** A save ended: the next one waiting goes, or the waiters learn the outcome. */
function next(s: NoteSaveState): NoteSaveStep {
  if (s.queued && s.live) return send(s)
  return { state: { ...s, queued: false }, effects: [{ kind: 'settled', ok: s.lastOk }] }
}

/** The notices of a merge, joined; the one standing stays when there is none. */
function noticeOf(standing: string | null, keptBoth: number | boolean, otherTitle: string | null): string | null {
  const said = [keptBoth ? keptBothNotice(typeof keptBoth === 'number' ? keptBoth : undefined) : null, otherTitle !== null ? otherTitleNotice(otherTitle) : null].filter(
    (t): t is string => t !== null,
  )
  return said.length > 0 ? said.join(' ') : standing
}

/** The session after an event, and the steps it asks for. */
export function noteSaveReducer(s: NoteSaveState, e: NoteSaveEvent): NoteSaveStep {
  switch (e.type) {
    case 'loaded': {
      if (!e.note) return only({ ...s, note: null })
      const draft: NoteDraft = { title: e.note.title, body: e.note.body, links: e.links }
      return only({ ...s, note: e.note, draft, base: draft, live: true })
    }
    case 'loadFailed':
      return only({ ...s, loadError: e.reason })
    case 'typed': {
      const draft = { ...s.draft, ...(e.title !== undefined ? { title: e.title } : {}), ...(e.links !== undefined ? { links: e.links } : {}) }
      return marked({ ...s, draft }, e.now)
    }
    case 'bodyArrived':
      return e.body === s.draft.body ? only(s) : only({ ...s, draft: { ...s.draft, body: e.body } })
    case 'flush': {
      if (!s.live) return only(s)
      const stopped: NoteSaveState = { ...s, armed: false, unsavedSince: null }
      const disarm: NoteSaveEffect[] = s.armed ? [{ kind: 'disarm' }] : []
      // Nothing new: a save on its way is waited for.
      if (!e.force && !s.dirty) return { state: stopped, effects: disarm }
      // An edit taken back (an indent, then Shift+Tab) leaves nothing to save.
      if (!e.force && !inFlight(s) && s.base && sameDraft(s.draft, s.base)) return { state: { ...stopped, dirty: false }, effects: disarm }
      // One save at a time: this one goes next, as the whole draft.
      if (s.sending) return { state: { ...stopped, queued: true, dirty: false }, effects: disarm }
      return send(s)
    }
    case 'saveStored': {
      const sent = s.sending
      if (!sent || sent.seq !== e.seq) return only(s)
      const stored: NoteDraft = { title: e.note.title, body: e.note.body, links: sent.draft.links }
      let { draft, notice } = s
      const bothKept = e.note.text_merge === 'both_kept'
      if (stored.body !== sent.draft.body) {
        // The backend merged text stored meanwhile into this save: the
        // draft takes it in over what was sent, and the answer becomes the
        // text the next save starts from, so nothing is merged twice.
        const merged = mergeBody(sent.draft.body, draft.body, stored.body)
        draft = { ...draft, body: merged.body }
        notice = noticeOf(notice, bothKept || merged.keptBoth, null)
      } else if (bothKept) notice = noticeOf(notice, true, null)
      // The text stored meanwhile went to a note of its own (the save was not merged with it).
      if (e.note.text_kept_apart) notice = keptApartNotice(e.note.text_kept_apart.title)
      const after: NoteSaveState = {
        ...s,
        note: e.note,
        base: stored,
        draft,
        notice,
        sending: null,
        lastOk: true,
        lastSaved: e.now,
        status: 'saved',
      }
      const step = next(after)
      // Typing that came while the save was on its way, merged with what the
      // answer brought, waits for the timer (it was marked as it came).
      if (!inFlight(step.state) && !step.state.dirty && !sameDraft(step.state.draft, stored)) {
        const m = marked(step.state, e.now)
        return { state: m.state, effects: [...step.effects, ...m.effects] }
      }
      return step
    }
    case 'saveFailed': {
      const sent = s.sending
      if (!sent || sent.seq !== e.seq) return only(s)
      // A save waiting behind this one holds every edit (it sends the whole
      // draft): its outcome decides.  With none, the edits stay unsaved.
      return next({
        ...s,
        sending: null,
        lastOk: false,
        dirty: s.queued ? s.dirty : true,
        lastFailure: e.reason,
        status: 'error',
        failure: e.reason,
        gone: s.gone || e.gone,
      })
    }
    case 'readAsked':
      return only({ ...s, reads: s.reads + 1 })
    case 'passStored': {
      // A save sent since the read began brings its own answer, and a refresh after it.
      if (!s.live || !s.base || e.read !== s.reads || e.seq !== s.seq || inFlight(s)) return only(s)
      const theirs: NoteDraft = { title: e.note.title, body: e.note.body, links: e.links }
      if (sameDraft(theirs, s.base)) return only(s)
      const m = mergeNote(s.base, s.draft, theirs)
      const after: NoteSaveState = { ...s, note: e.note, base: theirs, draft: m.draft, notice: noticeOf(s.notice, m.keptBoth, m.otherTitle) }
      // What was typed goes out with the other side's changes in it.
      return sameDraft(m.draft, theirs) ? only(after) : marked(after, e.now)
    }
    case 'deletedElsewhere': {
      if (!s.live || !s.base || e.read !== s.reads || e.seq !== s.seq || inFlight(s)) return only(s)
      const pending = s.dirty || !sameDraft(s.draft, s.base)
      const failure = pending ? DELETED_ELSEWHERE : GONE_ELSEWHERE
      return only({ ...s, gone: true, failure, lastFailure: failure, status: pending ? 'error' : 'idle' })
    }
    case 'copyTaken':
      return s.live ? marked({ ...s, draft: takenBack(s, e.kept) }, e.now) : only(s)
    case 'released': {
      const effects: NoteSaveEffect[] = s.armed ? [{ kind: 'disarm' }] : []
      return { state: { ...s, live: false, dirty: false, armed: false, unsavedSince: null }, effects }
    }
    case 'flashed':
      return only({ ...s, status: 'saved', lastSaved: e.now })
    case 'flashEnded':
      return s.status === 'saved' ? only({ ...s, status: 'idle' }) : only(s)
    case 'quit':
      return holdsUnsaved(s) ? { state: s, effects: [{ kind: 'keepCopy', text: recoveryText(s) }] } : only(s)
  }
}
