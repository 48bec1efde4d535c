// Quick capture's proposal as named events: what the panel holds for its
// line after each thing that happens to it (typing, the pause after it, the
// parser's answer, a correction, a save asked for, the record made), and
// which outside steps that thing asks for (a parse, a save).  Pure:
// useQuickProposal runs the steps and reports their outcomes back as events.
// A parse carries its number; an answer of any parse but the last asked
// changes nothing (emptying the line counts as asking nothing).
//
// The line is asked early (`settled`, a short idle after the last change)
// and its answer, or its failure, is held until the pause after the last
// change ends (`paused`): the proposal still shows at the pause's end, but
// the parse and the preview's first drawing (done hidden, see
// quickProposalView) are behind it by then.  After the pause an answer
// shows as it comes.  Until a first proposal shows, the last answer stays
// drawn hidden while the line changes (`drawn`), so each answer after it
// only updates that drawing instead of building the preview anew.

import type { CreateActionInput, CreateEventInput, CreateInteractionInput, CreateNoteInput, ParsedQuick } from '../types'
import { quickNoteTitle, toUtcIso } from '../utils/overlayRules'

export type QuickKind = ParsedQuick['kind']

export const USER_NOT_READY = '本地用户尚未就绪，请稍候再试'

export interface QuickProposalState {
  /** The line as typed. */
  text: string
  /** The parser's proposal shown, and the trimmed line it was made from. */
  result: ParsedQuick | null
  resultFor: string | null
  /** The proposal as corrected in the panel. */
  kind: QuickKind | null
  time: string | null
  contactId: string
  /** The contact was chosen by hand: later proposals leave it. */
  override: boolean
  error: string | null
  /** Parses asked so far: an answer carries the number of its own. */
  asked: number
  /** The trimmed line the last parse since the last change was asked for (null: none asked since). */
  askedFor: string | null
  /** The pause after the last change has passed: answers show as they come. */
  ripe: boolean
  /** The last parse's outcome, come before the pause ended: shown when it ends. */
  held: QuickHeld | null
  /** While no proposal shows: the last answer, drawn hidden (of the line or of an earlier one). */
  drawn: QuickAnswer | null
  /** Moves when a contact is made here, so the line is matched again against the address book. */
  book: number
  saving: boolean
  saved: boolean
}

export type QuickAnswer = { result: ParsedQuick; text: string }
export type QuickHeld = QuickAnswer | { failure: string }

export function quickProposalStart(text: string, error: string | null = null): QuickProposalState {
  return {
    text,
    result: null,
    resultFor: null,
    kind: null,
    time: null,
    contactId: '',
    override: false,
    error,
    asked: 0,
    askedFor: null,
    ripe: false,
    held: null,
    drawn: null,
    book: 0,
    saving: false,
    saved: false,
  }
}

/** What a save makes: one record of `kind` from the proposal as the panel holds it. */
export interface QuickDraft {
  kind: QuickKind
  summary: string
  time: string | null
  /** A range's end, with an event whose start is still the proposal's. */
  end: string | null
  contactId: string | null
  /** The line as typed (a note keeps it whole). */
  text: string
}

export type QuickEvent =
  | { type: 'typed'; text: string }
  /** A short idle after the last change (with the user known): the line is asked, its answer held. */
  | { type: 'settled' }
  /** The pause after the last change has passed (with the user known). */
  | { type: 'paused' }
  /** The parser's answer for `text`, the trimmed line it was asked. */
  | { type: 'answered'; seq: number; text: string; result: ParsedQuick; save: boolean }
  | { type: 'parseFailed'; seq: number; reason: string; save: boolean }
  | { type: 'kindChosen'; kind: QuickKind }
  | { type: 'timeSet'; time: string | null }
  | { type: 'contactChosen'; id: string }
  /** A contact made in the panel: chosen, and the line matched again. */
  | { type: 'contactMade'; id: string }
  /** The proposed contact could not be loaded: it is no longer offered. */
  | { type: 'contactGone'; id: string }
  | { type: 'errorShown'; text: string | null }
  /** 记录 or Enter: `userReady` whether the local user is known. */
  | { type: 'submitted'; userReady: boolean }
  | { type: 'created' }
  | { type: 'createFailed'; reason: string }

export type QuickEffect =
  /** Parse the trimmed line; `save` a save waits for the answer. */
  | { kind: 'parse'; seq: number; text: string; save: boolean }
  | { kind: 'save'; draft: QuickDraft }

export interface QuickStep {
  state: QuickProposalState
  effects: QuickEffect[]
}

const NONE: QuickEffect[] = []
const only = (state: QuickProposalState): QuickStep => ({ state, effects: NONE })

/** The draft of a save from a proposal and the panel's kind, time and contact. */
export function draftOf(proposal: ParsedQuick, kind: QuickKind, time: string | null, contactId: string, text: string): QuickDraft {
  const trimmed = text.trim()
  const summary = proposal.summary && proposal.summary.trim() !== '' ? proposal.summary : trimmed
  // A range's end ("下午2点到4点") goes with the event while its start is still the proposal's.
  const end = kind === 'event' && proposal.end && time !== null && time === toUtcIso(proposal.due) ? toUtcIso(proposal.end) : null
  return { kind, summary, time, end, contactId: contactId === '' ? null : contactId, text }
}

/** The panel after a proposal arrives: kind and time follow it, the contact unless chosen by hand. */
function proposed(s: QuickProposalState, r: ParsedQuick, forText: string): QuickProposalState {
  return { ...s, result: r, resultFor: forText, kind: r.kind, time: toUtcIso(r.due), contactId: s.override ? s.contactId : (r.contact_id ?? ''), error: null, drawn: null }
}

/** The panel after the last parse's outcome, shown now. */
function outcomeShown(s: QuickProposalState, h: QuickHeld): QuickProposalState {
  if ('failure' in h) return { ...s, result: null, resultFor: null, kind: null, error: h.failure, drawn: null }
  return proposed(s, h.result, h.text)
}

/** A parse of the trimmed line asked now. */
function ask(s: QuickProposalState, trimmed: string): QuickStep {
  const seq = s.asked + 1
  return { state: { ...s, asked: seq, askedFor: trimmed, held: null }, effects: [{ kind: 'parse', seq, text: trimmed, save: false }] }
}

/** The panel after an event, and the steps it asks for. */
export function quickProposalReducer(s: QuickProposalState, e: QuickEvent): QuickStep {
  const trimmed = s.text.trim()
  switch (e.type) {
    case 'typed': {
      if (e.text === s.text) return only(s)
      // A change starts a new pause: what came for the line before it is not shown.
      const waiting = { ...s, text: e.text, askedFor: null, ripe: false, held: null }
      // An emptied line shows no proposal, drops any answer on its way and
      // the error (one handed over at opening stays until the text changes).
      if (e.text.trim() === '') return only({ ...waiting, asked: s.asked + 1, result: null, resultFor: null, error: null, drawn: null })
      return only(waiting)
    }
    case 'settled':
      if (trimmed === '' || s.ripe || s.askedFor !== null) return only(s)
      return ask(s, trimmed)
    case 'paused': {
      if (trimmed === '') return only(s)
      const ripe = { ...s, ripe: true }
      // Not asked early (no idle came first): asked now, shown as it comes.
      if (s.askedFor === null) return ask(ripe, trimmed)
      return only(s.held ? { ...outcomeShown(ripe, s.held), held: null } : ripe)
    }
    case 'answered': {
      const last = e.seq === s.asked
      // Before the pause has ended an answer waits for it (one of a line
      // since changed is not kept: the line is asked again); a save's shows at once.
      // One of a line since changed is still drawn hidden while no proposal shows.
      const answer = { result: e.result, text: e.text }
      const next =
        !last ? s
        : s.ripe || e.save ? proposed(s, e.result, e.text)
        : e.text === trimmed ? { ...s, held: answer, drawn: s.result ? null : answer }
        : s.result ? s
        : { ...s, drawn: answer }
      if (!e.save) return only(next)
      // The save goes on with the answer it asked for, whatever came since.
      const contact = s.override ? s.contactId : (e.result.contact_id ?? '')
      return { state: next, effects: [{ kind: 'save', draft: draftOf(e.result, e.result.kind, toUtcIso(e.result.due), contact, s.text) }] }
    }
    case 'parseFailed':
      if (e.save) return only({ ...s, saving: false, error: e.reason })
      if (e.seq !== s.asked) return only(s)
      if (!s.ripe) return only({ ...s, held: { failure: e.reason } })
      return only(outcomeShown(s, { failure: e.reason }))
    case 'kindChosen':
      return only({ ...s, kind: e.kind })
    case 'timeSet':
      return only({ ...s, time: e.time })
    case 'contactChosen':
      return only({ ...s, contactId: e.id, override: true })
    case 'contactMade':
      // The line is asked again against the grown book, after a pause of its own.
      return only({ ...s, contactId: e.id, override: true, book: s.book + 1, askedFor: null, ripe: false, held: null })
    case 'contactGone': {
      const gone = <T extends QuickHeld | null>(h: T): T =>
        h && 'result' in h && h.result.contact_id === e.id ? ({ ...h, result: { ...h.result, contact_id: null } } as T) : h
      const held = gone(s.held)
      const drawn = gone(s.drawn)
      if (s.contactId !== e.id && held === s.held && drawn === s.drawn) return only(s)
      return only({ ...s, contactId: s.contactId === e.id ? '' : s.contactId, held, drawn })
    }
    case 'errorShown':
      return only({ ...s, error: e.text })
    case 'submitted': {
      if (s.saving || s.saved || trimmed === '') return only(s)
      if (!e.userReady) return only({ ...s, error: USER_NOT_READY })
      const next = { ...s, saving: true, error: null }
      if (s.result && s.resultFor === trimmed && s.kind !== null)
        return { state: next, effects: [{ kind: 'save', draft: draftOf(s.result, s.kind, s.time, s.contactId, s.text) }] }
      // The line's answer came and waits for the pause: shown now and saved as it shows.
      const h = s.held
      if (h && 'result' in h && h.text === trimmed) {
        const shown = { ...proposed(next, h.result, h.text), held: null }
        return { state: shown, effects: [{ kind: 'save', draft: draftOf(h.result, h.result.kind, shown.time, shown.contactId, s.text) }] }
      }
      // The shown proposal is not of this line: parse it now.
      const seq = s.asked + 1
      return { state: { ...next, asked: seq }, effects: [{ kind: 'parse', seq, text: trimmed, save: true }] }
    }
    case 'created':
      return only({ ...s, saving: false, saved: true })
    case 'createFailed':
      return only({ ...s, saving: false, error: e.reason })
  }
}

/** What the preview shows: the proposal with the panel's kind, time and
 *  contact; or, while no proposal shows, the held answer as it would show,
 *  else the last answer drawn (`held`: drawn in its place but not visible
 *  nor reachable, so its drawing is done when it is revealed). */
export interface QuickView {
  result: ParsedQuick
  kind: QuickKind | null
  time: string | null
  contactId: string
  held: boolean
}

export function quickProposalView(s: QuickProposalState): QuickView | null {
  if (s.result) return { result: s.result, kind: s.kind, time: s.time, contactId: s.contactId, held: false }
  const h = s.held && 'result' in s.held ? s.held : s.drawn
  if (!h) return null
  const p = proposed(s, h.result, h.text)
  return { result: h.result, kind: p.kind, time: p.time, contactId: p.contactId, held: true }
}

/** The creations a save can make, one per kind of record. */
export interface QuickCreators {
  event: (input: CreateEventInput) => Promise<unknown>
  action: (input: CreateActionInput) => Promise<unknown>
  interaction: (input: CreateInteractionInput) => Promise<unknown>
  note: (userId: string, input: CreateNoteInput) => Promise<unknown>
}

/** Each kind's record made from a draft; a missing time of an event or interaction is `now`. */
export const CREATE_BY_KIND: Record<QuickKind, (c: QuickCreators, user_id: string, d: QuickDraft, now: string) => Promise<unknown>> = {
  event: (c, user_id, d, now) =>
    c.event({ user_id, title: d.summary, type: '其他', start_at: d.time ?? now, ...(d.end ? { end_at: d.end } : {}), contact_id: d.contactId }),
  action: (c, user_id, d) => c.action({ user_id, title: d.summary, due_at: d.time, contact_id: d.contactId }),
  interaction: (c, user_id, d, now) => c.interaction({ user_id, summary: d.summary, occurred_at: d.time ?? now, contact_id: d.contactId }),
  note: (c, user_id, d) => c.note(user_id, { title: quickNoteTitle(d.summary), body: d.text }),
}
