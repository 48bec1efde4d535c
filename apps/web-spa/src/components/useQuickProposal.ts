// Quick capture's engine: the line, the parser's proposal for it and the
// panel's corrections, and the save that makes the record.  The proposal
// shows 250 ms after the last change (again when a contact is made in the
// panel, so the line is matched against the grown address book); the line is
// asked 100 ms after the change and the answer waits for the pause.  A save
// parses first when no proposal of the line in the box has come.
//
// What the panel holds after each event, and which steps the event asks
// for, is quickProposalReducer; this hook runs the steps (the parser, the
// record's creation) and reports their outcomes as events.

import { useCallback, useEffect, useRef, useState } from 'react'
import { useAdapter } from '../lib/adapter'
import { useCreateAction } from '../lib/data/actions'
import { useCreateEvent } from '../lib/data/events'
import { useCreateInteraction } from '../lib/data/interactions'
import { useCreateNote } from '../lib/data/notes'
import { OneSlotGate, SupersededError } from '../lib/oneSlotGate'
import { errorText } from '../utils/errors'
import {
  CREATE_BY_KIND,
  quickProposalReducer,
  quickProposalStart,
  type QuickCreators,
  type QuickEffect,
  type QuickEvent,
  type QuickKind,
  type QuickProposalState,
} from './quickProposal'

export const PARSE_DELAY_MS = 250
/** The idle after which the line is asked (its answer shows at PARSE_DELAY_MS). */
export const ASK_DELAY_MS = 100

export interface QuickProposal {
  state: QuickProposalState
  type: (text: string) => void
  chooseKind: (kind: QuickKind) => void
  setTime: (time: string | null) => void
  /** A contact chosen by hand: later proposals leave it. */
  chooseContact: (id: string) => void
  /** A contact made in the panel: chosen, and the line matched again. */
  contactMade: (id: string) => void
  /** The proposed contact could not be loaded. */
  contactGone: (id: string) => void
  showError: (text: string | null) => void
  /** 记录 or Enter: saves the proposal of the line in the box. */
  submit: () => void
}

/** `onSaved` runs once the record is made. */
export function useQuickProposal(initialText: string, initialError: string | null, userId: string | null, onSaved: () => void): QuickProposal {
  const adapter = useAdapter()
  const createEvent = useCreateEvent()
  const createAction = useCreateAction()
  const createInteraction = useCreateInteraction()
  const createNote = useCreateNote()

  const [state, setState] = useState(() => quickProposalStart(initialText, initialError))
  const latest = useRef(state)
  const dispatch = useCallback((event: QuickEvent): QuickEffect[] => {
    const step = quickProposalReducer(latest.current, event)
    if (step.state !== latest.current) {
      latest.current = step.state
      setState(step.state)
    }
    return step.effects
  }, [])

  // The steps read what is current when they run.
  const outside = useRef({ adapter, userId, onSaved, creators: {} as QuickCreators })
  outside.current = {
    adapter,
    userId,
    onSaved,
    creators: { event: createEvent, action: createAction, interaction: createInteraction, note: createNote },
  }

  // The shell answers one command at a time: the parses asked while typing go
  // one at a time, the newest waiting behind the one on its way (a part of the
  // line waiting is dropped unsent), so the whole line's parse never queues
  // behind several of its parts.  A save's parse is never dropped.
  const gate = useRef<OneSlotGate | null>(null)

  const run = useCallback(
    (effects: QuickEffect[]) => {
      const { adapter: a, userId: uid, creators } = outside.current
      if (uid === null) return
      for (const step of effects) {
        if (step.kind === 'parse') {
          const { seq, text, save } = step
          const ask = () => a.quick.parse(uid, text)
          const asked = save ? ask() : (gate.current ??= new OneSlotGate()).run(ask)
          asked.then(
            (result) => run(dispatch({ type: 'answered', seq, text, result, save })),
            (err) => {
              // Dropped for a newer line's parse: nobody waits for its answer.
              if (err instanceof SupersededError) return
              dispatch({ type: 'parseFailed', seq, reason: errorText(err), save })
            },
          )
        } else {
          CREATE_BY_KIND[step.draft.kind](creators, uid, step.draft, new Date().toISOString()).then(
            () => {
              dispatch({ type: 'created' })
              outside.current.onSaved()
            },
            (err) => dispatch({ type: 'createFailed', reason: errorText(err) }),
          )
        }
      }
    },
    [dispatch],
  )

  // Parse while typing: asked after a short idle, shown 250 ms after the last change.
  const timers = useRef<ReturnType<typeof setTimeout>[]>([])
  const stopTimers = useCallback(() => {
    for (const t of timers.current) clearTimeout(t)
    timers.current = []
  }, [])
  useEffect(() => {
    stopTimers()
    if (state.text.trim() === '' || userId === null) return
    timers.current = [
      setTimeout(() => run(dispatch({ type: 'settled' })), ASK_DELAY_MS),
      setTimeout(() => run(dispatch({ type: 'paused' })), PARSE_DELAY_MS),
    ]
    return stopTimers
  }, [state.text, state.book, userId, dispatch, run, stopTimers])

  const submit = useCallback(() => {
    const before = latest.current
    const effects = dispatch({ type: 'submitted', userReady: outside.current.userId !== null })
    // A save under way takes the line as it is: the pending parse is not asked.
    if (!before.saving && latest.current.saving) stopTimers()
    run(effects)
  }, [dispatch, run, stopTimers])

  return {
    state,
    type: useCallback((text: string) => void dispatch({ type: 'typed', text }), [dispatch]),
    chooseKind: useCallback((kind: QuickKind) => void dispatch({ type: 'kindChosen', kind }), [dispatch]),
    setTime: useCallback((time: string | null) => void dispatch({ type: 'timeSet', time }), [dispatch]),
    chooseContact: useCallback((id: string) => void dispatch({ type: 'contactChosen', id }), [dispatch]),
    contactMade: useCallback((id: string) => void dispatch({ type: 'contactMade', id }), [dispatch]),
    contactGone: useCallback((id: string) => void dispatch({ type: 'contactGone', id }), [dispatch]),
    showError: useCallback((text: string | null) => void dispatch({ type: 'errorShown', text }), [dispatch]),
    submit,
  }
}
