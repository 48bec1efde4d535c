// Quick capture's proposal, event by event: one table of the panel before,
// the event, the panel after and the steps it asks for; and one table of
// the record each kind makes.  A row's `after` names what changes;
// everything else must stay as it was.
import { describe, expect, it, vi } from 'vitest'
import {
  CREATE_BY_KIND,
  draftOf,
  quickProposalReducer,
  quickProposalStart,
  quickProposalView,
  USER_NOT_READY,
  type QuickCreators,
  type QuickDraft,
  type QuickEffect,
  type QuickEvent,
  type QuickKind,
  type QuickProposalState,
} from '../../src/components/quickProposal'
import type { ParsedQuick } from '../../src/types'

const DUE = '2026-05-01T07:00:00Z'
const DUE_MS = '2026-05-01T07:00:00.000Z'
const END_MS = '2026-05-01T09:00:00.000Z'

const answer = (over: Partial<ParsedQuick> = {}): ParsedQuick => ({
  kind: 'event',
  kind_score: 1,
  due: DUE,
  contact_id: 'c1',
  contact_match_score: 1,
  summary: '和老王开会',
  raw: '',
  confidence: 0.9,
  ...over,
})

/** "明天和老王开会" typed, not yet asked. */
const typed: QuickProposalState = { ...quickProposalStart(''), text: ' 明天和老王开会 ', asked: 1 }
/** Its parse asked (the second of the panel) and the pause over: an answer shows as it comes. */
const asking: QuickProposalState = { ...typed, asked: 2, askedFor: '明天和老王开会', ripe: true }
/** Its parse asked early: the pause is not over. */
const early: QuickProposalState = { ...asking, ripe: false }
/** The early answer, waiting for the pause. */
const heldAnswer = { result: answer(), text: '明天和老王开会' }
/** Its proposal shown. */
const shown: QuickProposalState = { ...asking, result: answer(), resultFor: '明天和老王开会', kind: 'event', time: DUE_MS, contactId: 'c1' }
/** The line changed after its proposal came. */
const stale: QuickProposalState = { ...shown, text: '明天和老王开会，带材料' }
/** 小李 chosen by hand. */
const chosen: QuickProposalState = { ...shown, contactId: 'c2', override: true }
const draft = (over: Partial<QuickDraft> = {}): QuickDraft => ({
  kind: 'event',
  summary: '和老王开会',
  time: DUE_MS,
  end: null,
  contactId: 'c1',
  text: ' 明天和老王开会 ',
  ...over,
})

interface Row {
  name: string
  before: QuickProposalState
  event: QuickEvent
  /** The fields that change; omitted: the panel is left as it is (the same object). */
  after?: Partial<QuickProposalState>
  effects?: QuickEffect[]
}

const rows: Row[] = [
  // Typing and asking.
  { name: 'typed: nothing is asked before the pause', before: quickProposalStart(''), event: { type: 'typed', text: '开会' }, after: { text: '开会' } },
  {
    name: 'typed, then the short idle: the trimmed line is asked before the pause ends',
    before: typed,
    event: { type: 'settled' },
    after: { asked: 2, askedFor: '明天和老王开会' },
    effects: [{ kind: 'parse', seq: 2, text: '明天和老王开会', save: false }],
  },
  { name: 'the idle again asks nothing more', before: early, event: { type: 'settled' } },
  { name: 'the idle over a blank line asks nothing', before: { ...typed, text: '   ' }, event: { type: 'settled' } },
  {
    name: 'the pause without an early ask: the trimmed line is asked, its answer shown as it comes',
    before: typed,
    event: { type: 'paused' },
    after: { asked: 2, askedFor: '明天和老王开会', ripe: true },
    effects: [{ kind: 'parse', seq: 2, text: '明天和老王开会', save: false }],
  },
  { name: 'a pause over a blank line asks nothing', before: { ...typed, text: '   ' }, event: { type: 'paused' } },
  {
    name: 'an answer before the pause ends is held and drawn hidden, not shown',
    before: early,
    event: { type: 'answered', seq: 2, text: '明天和老王开会', result: answer(), save: false },
    after: { held: heldAnswer, drawn: heldAnswer },
  },
  {
    name: 'an answer for the line before a change, coming before the pause, is not held: while no proposal shows it is drawn hidden',
    before: { ...early, text: '明天和老王开会吧', askedFor: null },
    event: { type: 'answered', seq: 2, text: '明天和老王开会', result: answer(), save: false },
    after: { drawn: heldAnswer },
  },
  {
    name: 'an answer for the line before a change, with a proposal shown: nothing changes',
    before: { ...shown, text: '明天和老王开会吧', askedFor: null, ripe: false },
    event: { type: 'answered', seq: 2, text: '明天和老王开会', result: answer({ kind: 'action' }), save: false },
  },
  {
    name: 'typed again before a first proposal shows: the held answer is dropped, its drawing stays until the next answer',
    before: { ...early, held: heldAnswer, drawn: heldAnswer },
    event: { type: 'typed', text: '明天和老王开会吧' },
    after: { text: '明天和老王开会吧', askedFor: null, ripe: false, held: null },
  },
  {
    name: 'the line emptied: no proposal, nothing held, nothing drawn',
    before: { ...early, held: heldAnswer, drawn: heldAnswer },
    event: { type: 'typed', text: '  ' },
    after: { text: '  ', asked: 3, askedFor: null, ripe: false, held: null, drawn: null },
  },
  {
    name: 'the pause ends: the held answer shows, kind, time and contact following it, in place of the drawing',
    before: { ...early, held: heldAnswer, drawn: heldAnswer },
    event: { type: 'paused' },
    after: { ripe: true, held: null, drawn: null, result: answer(), resultFor: '明天和老王开会', kind: 'event', time: DUE_MS, contactId: 'c1' },
  },
  {
    name: 'the pause ends on a held failure before a first proposal: its reason, and the drawing dropped',
    before: { ...early, held: { failure: 'invalid argument: text' }, drawn: heldAnswer },
    event: { type: 'paused' },
    after: { ripe: true, held: null, drawn: null, error: 'invalid argument: text' },
  },
  { name: 'the pause ends before the answer: it shows as it comes', before: early, event: { type: 'paused' }, after: { ripe: true } },
  {
    name: 'a failure before the pause ends is held: the error and the proposal stay as they are',
    before: { ...early, result: answer({ summary: '旧' }), resultFor: '明天和老王', kind: 'event' },
    event: { type: 'parseFailed', seq: 2, reason: 'invalid argument: text', save: false },
    after: { held: { failure: 'invalid argument: text' } },
  },
  {
    name: 'the pause ends on a held failure: its reason and no proposal',
    before: { ...early, result: answer({ summary: '旧' }), resultFor: '明天和老王', kind: 'event', held: { failure: 'invalid argument: text' } },
    event: { type: 'paused' },
    after: { ripe: true, held: null, result: null, resultFor: null, kind: null, error: 'invalid argument: text' },
  },
  {
    name: 'an earlier proposal stays shown while the next answer waits for the pause',
    before: { ...shown, asked: 3, ripe: false },
    event: { type: 'answered', seq: 3, text: '明天和老王开会', result: answer({ kind: 'action' }), save: false },
    after: { held: { result: answer({ kind: 'action' }), text: '明天和老王开会' } },
  },
  {
    name: 'typed again: the held answer is dropped and the line waits for a pause of its own',
    before: { ...shown, held: heldAnswer },
    event: { type: 'typed', text: '明天和老王开会吧' },
    after: { text: '明天和老王开会吧', askedFor: null, ripe: false, held: null },
  },
  { name: 'the same text again changes nothing', before: shown, event: { type: 'typed', text: shown.text } },
  {
    name: 'the answer to the last parse is shown: kind, time and contact follow it',
    before: asking,
    event: { type: 'answered', seq: 2, text: '明天和老王开会', result: answer(), save: false },
    after: { result: answer(), resultFor: '明天和老王开会', kind: 'event', time: DUE_MS, contactId: 'c1' },
  },
  {
    name: 'typed again and asked again before the answer: the first answer is dropped',
    before: { ...asking, text: '明天和老王开会，带材料', asked: 3 },
    event: { type: 'answered', seq: 2, text: '明天和老王开会', result: answer({ summary: '旧' }), save: false },
  },
  {
    name: 'the line emptied: no proposal, no error, and the answer on its way is not waited for',
    before: { ...shown, error: '语音识别失败' },
    event: { type: 'typed', text: '  ' },
    after: { text: '  ', asked: 3, askedFor: null, ripe: false, result: null, resultFor: null, error: null },
  },
  {
    name: 'an answer for the older text, arriving after the line was emptied, is ignored',
    before: { ...quickProposalStart(''), text: '', asked: 3 },
    event: { type: 'answered', seq: 2, text: '明天和老王开会', result: answer(), save: false },
  },
  {
    name: 'an error handed over at opening stays while the line is typed',
    before: quickProposalStart('', '未识别到语音'),
    event: { type: 'typed', text: '开会' },
    after: { text: '开会' },
  },
  {
    name: 'a contact chosen by hand stays across later answers; kind and time follow them',
    before: { ...chosen, asked: 3 },
    event: { type: 'answered', seq: 3, text: '明天和老王开会', result: answer({ kind: 'action', due: null, contact_id: 'c1' }), save: false },
    after: { result: answer({ kind: 'action', due: null, contact_id: 'c1' }), kind: 'action', time: null },
  },
  {
    name: 'a failed parse shows its reason and no proposal',
    before: shown,
    event: { type: 'parseFailed', seq: 2, reason: 'invalid argument: text', save: false },
    after: { result: null, resultFor: null, kind: null, error: 'invalid argument: text' },
  },
  { name: 'a failure of an older parse changes nothing', before: { ...shown, asked: 3 }, event: { type: 'parseFailed', seq: 2, reason: 'x', save: false } },

  // Corrections.
  { name: 'a kind chosen', before: shown, event: { type: 'kindChosen', kind: 'note' }, after: { kind: 'note' } },
  { name: 'the time cleared', before: shown, event: { type: 'timeSet', time: null }, after: { time: null } },
  { name: 'a contact chosen by hand', before: shown, event: { type: 'contactChosen', id: 'c2' }, after: { contactId: 'c2', override: true } },
  {
    name: 'a contact made in the panel is chosen and the line matched again after a pause',
    before: shown,
    event: { type: 'contactMade', id: 'c9' },
    after: { contactId: 'c9', override: true, book: 1, askedFor: null, ripe: false },
  },
  { name: 'the proposed contact gone: no contact', before: shown, event: { type: 'contactGone', id: 'c1' }, after: { contactId: '' } },
  {
    name: 'the contact of a held answer gone: it is not proposed when the answer shows, nor drawn',
    before: { ...early, held: heldAnswer, drawn: heldAnswer },
    event: { type: 'contactGone', id: 'c1' },
    after: {
      held: { result: answer({ contact_id: null }), text: '明天和老王开会' },
      drawn: { result: answer({ contact_id: null }), text: '明天和老王开会' },
    },
  },
  { name: 'another contact gone: the chosen one stays', before: chosen, event: { type: 'contactGone', id: 'c1' } },

  // Saving.
  {
    name: 'submit with the proposal of the line: saved as shown',
    before: { ...chosen, kind: 'action' },
    event: { type: 'submitted', userReady: true },
    after: { saving: true },
    effects: [{ kind: 'save', draft: draft({ kind: 'action', contactId: 'c2' }) }],
  },
  {
    name: 'submit with a stale proposal: the line is parsed again and the save waits for it',
    before: stale,
    event: { type: 'submitted', userReady: true },
    after: { saving: true, asked: 3 },
    effects: [{ kind: 'parse', seq: 3, text: '明天和老王开会，带材料', save: true }],
  },
  {
    name: 'submit before any proposal: parsed first',
    before: typed,
    event: { type: 'submitted', userReady: true },
    after: { saving: true, asked: 2 },
    effects: [{ kind: 'parse', seq: 2, text: '明天和老王开会', save: true }],
  },
  {
    name: 'submit while the answer of the line waits for the pause: shown and saved as it shows',
    before: { ...early, contactId: 'c2', override: true, held: heldAnswer },
    event: { type: 'submitted', userReady: true },
    after: { saving: true, held: null, result: answer(), resultFor: '明天和老王开会', kind: 'event', time: DUE_MS },
    effects: [{ kind: 'save', draft: draft({ contactId: 'c2' }) }],
  },
  {
    name: 'submit while a held answer is of an older line: parsed first',
    before: { ...early, text: '明天和老王开会吧', held: heldAnswer },
    event: { type: 'submitted', userReady: true },
    after: { saving: true, asked: 3 },
    effects: [{ kind: 'parse', seq: 3, text: '明天和老王开会吧', save: true }],
  },
  {
    name: 'submit after a failed parse (no kind): parsed first',
    before: { ...shown, kind: null, error: 'x' },
    event: { type: 'submitted', userReady: true },
    after: { saving: true, asked: 3, error: null },
    effects: [{ kind: 'parse', seq: 3, text: '明天和老王开会', save: true }],
  },
  {
    name: 'the answer a save waited for is shown and saved, with the contact chosen by hand',
    before: { ...chosen, text: '明天和小李吃饭', asked: 3, saving: true },
    event: { type: 'answered', seq: 3, text: '明天和小李吃饭', result: answer({ kind: 'interaction', summary: '吃饭', contact_id: 'c1' }), save: true },
    after: { result: answer({ kind: 'interaction', summary: '吃饭', contact_id: 'c1' }), resultFor: '明天和小李吃饭', kind: 'interaction' },
    effects: [{ kind: 'save', draft: draft({ kind: 'interaction', summary: '吃饭', contactId: 'c2', text: '明天和小李吃饭' }) }],
  },
  {
    name: 'the answer a save waited for is saved even when a later parse was asked',
    before: { ...stale, asked: 4, saving: true },
    event: { type: 'answered', seq: 3, text: '明天和老王开会，带材料', result: answer({ summary: '' }), save: true },
    effects: [{ kind: 'save', draft: draft({ summary: '明天和老王开会，带材料', text: '明天和老王开会，带材料' }) }],
  },
  {
    name: 'a save whose parse failed shows why and may be tried again',
    before: { ...typed, asked: 2, saving: true },
    event: { type: 'parseFailed', seq: 2, reason: 'invalid argument: text', save: true },
    after: { saving: false, error: 'invalid argument: text' },
  },
  { name: 'submit while saving does nothing', before: { ...shown, saving: true }, event: { type: 'submitted', userReady: true } },
  { name: 'submit once saved does nothing', before: { ...shown, saved: true }, event: { type: 'submitted', userReady: true } },
  { name: 'submit over a blank line does nothing', before: { ...shown, text: '  ' }, event: { type: 'submitted', userReady: true } },
  { name: 'submit before the user is known says so', before: shown, event: { type: 'submitted', userReady: false }, after: { error: USER_NOT_READY } },
  { name: 'the record made', before: { ...shown, saving: true }, event: { type: 'created' }, after: { saving: false, saved: true } },
  { name: 'the record refused', before: { ...shown, saving: true }, event: { type: 'createFailed', reason: '磁盘已满' }, after: { saving: false, error: '磁盘已满' } },
]

describe('quick capture proposal', () => {
  it.each(rows.map((r) => [r.name, r] as const))('%s', (_name, r) => {
    const step = quickProposalReducer(r.before, r.event)
    if (r.after === undefined) expect(step.state).toBe(r.before)
    else expect(step.state).toEqual({ ...r.before, ...r.after })
    expect(step.effects).toEqual(r.effects ?? [])
  })

  it.each([
    ['an event at the proposal start keeps the range end', 'event', DUE_MS, END_MS],
    ['an event moved off the proposal start drops it', 'event', '2026-05-02T07:00:00.000Z', null],
    ['an event without a time drops it', 'event', null, null],
    ['another kind never has one', 'action', DUE_MS, null],
  ] as const)('the range end: %s', (_name, kind, time, end) => {
    expect(draftOf(answer({ end: '2026-05-01T09:00:00Z' }), kind, time, '', '开会').end).toBe(end)
  })
})

describe('what the preview shows', () => {
  it.each<[string, QuickProposalState, ReturnType<typeof quickProposalView>]>([
    ['nothing before an answer', early, null],
    ['the proposal with the corrections made', { ...chosen, kind: 'note', time: null }, { result: answer(), kind: 'note', time: null, contactId: 'c2', held: false }],
    ['a held answer, as it will show, marked held', { ...early, held: heldAnswer }, { result: answer(), kind: 'event', time: DUE_MS, contactId: 'c1', held: true }],
    [
      'a held answer keeps a contact chosen by hand',
      { ...early, contactId: 'c2', override: true, held: heldAnswer },
      { result: answer(), kind: 'event', time: DUE_MS, contactId: 'c2', held: true },
    ],
    ['the shown proposal while the next answer is held', { ...shown, held: { result: answer({ kind: 'action' }), text: 'x' } }, { result: answer(), kind: 'event', time: DUE_MS, contactId: 'c1', held: false }],
    ['nothing for a held failure', { ...early, held: { failure: 'x' } }, null],
    [
      'the last answer drawn while the line changed, hidden',
      { ...early, text: '明天和老王开会吧', askedFor: null, drawn: heldAnswer },
      { result: answer(), kind: 'event', time: DUE_MS, contactId: 'c1', held: true },
    ],
    [
      'a held answer over an older drawing: the held one',
      { ...early, held: { result: answer({ kind: 'action' }), text: '明天和老王开会' }, drawn: heldAnswer },
      { result: answer({ kind: 'action' }), kind: 'action', time: DUE_MS, contactId: 'c1', held: true },
    ],
  ])('%s', (_name, state, view) => {
    expect(quickProposalView(state)).toEqual(view)
  })
})

describe('the record each kind makes', () => {
  const NOW = '2026-04-20T01:02:03.456Z'
  const creators = (): QuickCreators & Record<string, ReturnType<typeof vi.fn>> => ({
    event: vi.fn(async () => undefined),
    action: vi.fn(async () => undefined),
    interaction: vi.fn(async () => undefined),
    note: vi.fn(async () => undefined),
  })

  it.each<[string, QuickKind, Partial<QuickDraft>, unknown[]]>([
    ['an event with its end', 'event', { end: END_MS }, [{ user_id: 'u', title: '和老王开会', type: '其他', start_at: DUE_MS, end_at: END_MS, contact_id: 'c1' }]],
    ['an event without a time starts now', 'event', { time: null }, [{ user_id: 'u', title: '和老王开会', type: '其他', start_at: NOW, contact_id: 'c1' }]],
    ['an action keeps no time as none', 'action', { time: null, contactId: null }, [{ user_id: 'u', title: '和老王开会', due_at: null, contact_id: null }]],
    ['an interaction without a time happened now', 'interaction', { time: null }, [{ user_id: 'u', summary: '和老王开会', occurred_at: NOW, contact_id: 'c1' }]],
    ['a note keeps the whole line as typed', 'note', {}, ['u', { title: '和老王开会', body: ' 明天和老王开会 ' }]],
  ])('%s', async (_name, kind, over, args) => {
    const c = creators()
    await CREATE_BY_KIND[kind](c, 'u', draft({ kind, ...over }), NOW)
    expect(c[kind]).toHaveBeenCalledWith(...args)
    for (const other of ['event', 'action', 'interaction', 'note'] as const) if (other !== kind) expect(c[other]).not.toHaveBeenCalled()
  })
})
