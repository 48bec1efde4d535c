// The note page's save engine, event by event: one table of the engine
// before, the event, the engine after and the steps it asks for.  A row's
// `after` names what changes; everything else must stay as it was.
import { describe, expect, it } from 'vitest'
import type { Note } from '../../../src/lib/adapter'
import {
  DELETED_ELSEWHERE,
  GONE_ELSEWHERE,
  holdsUnsaved,
  initialNoteSave,
  keptApartNotice,
  keptBothNotice,
  noteSaveReducer,
  otherTitleNotice,
  readRecoveryText,
  recoveryText,
  type NoteDraft,
  type NoteSaveEffect,
  type NoteSaveEvent,
  type NoteSaveState,
} from '../../../src/features/notes/noteSaveReducer'
import { note as noteRecord } from '../../support/records'

const note = (title: string, body: string, extra: Partial<Note> = {}): Note =>
  noteRecord('n1', { title, body, ...extra })
const draftOf = (title: string, body: string): NoteDraft => ({ title, body, links: [] })

const stored = note('周会', '开头\n约在周三\n结尾\n')
const base = draftOf('周会', '开头\n约在周三\n结尾\n')
/** The note read, nothing typed. */
const ready: NoteSaveState = { ...initialNoteSave, note: stored, draft: base, base, live: true }
/** A line typed into at t = 1000, the timer running. */
const typed = draftOf('周会', '开头\n约在周三下午\n结尾\n')
const typing: NoteSaveState = { ...ready, draft: typed, dirty: true, unsavedSince: 1000, armed: true }
/** That draft on its way as save 1. */
const sending: NoteSaveState = { ...ready, draft: typed, seq: 1, sending: { seq: 1, draft: typed }, status: 'saving' }
/** Typing went on while save 1 was on its way. */
const more = draftOf('周会', '开头\n约在周三下午三点\n结尾\n')
const sendingTyping: NoteSaveState = { ...sending, draft: more, dirty: true, unsavedSince: 2000, armed: true }
/** Save 1 failed. */
const failed: NoteSaveState = { ...ready, draft: typed, seq: 1, dirty: true, lastOk: false, status: 'error', failure: '磁盘已满', lastFailure: '磁盘已满' }

const sendOf = (seq: number, d: NoteDraft, baseBody: string): NoteSaveEffect => ({
  kind: 'send',
  seq,
  input: { id: 'n1', title: d.title || '（无标题）', body: d.body, entity_links: d.links, base_body: baseBody },
})

interface Row {
  name: string
  before: NoteSaveState
  event: NoteSaveEvent
  /** The fields that change; omitted: the engine is left as it is (the same object). */
  after?: Partial<NoteSaveState>
  effects?: NoteSaveEffect[]
}

const rows: Row[] = [
  // Reading the note.
  {
    name: 'the note read is the draft and the text saves start from',
    before: initialNoteSave,
    event: { type: 'loaded', note: stored, links: [] },
    after: { note: stored, draft: base, base, live: true },
  },
  { name: 'no such note: nothing is saved', before: initialNoteSave, event: { type: 'loaded', note: null, links: [] }, after: { note: null } },
  { name: 'a failed read says why', before: initialNoteSave, event: { type: 'loadFailed', reason: '锁' }, after: { loadError: '锁' } },

  // Typing.
  {
    name: 'the first key: unsaved, saved three seconds after the last change',
    before: ready,
    event: { type: 'typed', now: 1000, title: '周会纪要' },
    after: { draft: { ...base, title: '周会纪要' }, dirty: true, unsavedSince: 1000, armed: true },
    effects: [{ kind: 'arm', ms: 3000 }],
  },
  {
    name: 'typing without a pause waits no longer than ten seconds after the first unsaved change',
    before: typing,
    event: { type: 'typed', now: 9000 },
    after: {},
    effects: [{ kind: 'arm', ms: 2000 }],
  },
  { name: 'past ten seconds the next key saves at once', before: typing, event: { type: 'typed', now: 12_000 }, after: {}, effects: [{ kind: 'arm', ms: 0 }] },
  {
    name: 'typing before the note is read changes the draft only',
    before: initialNoteSave,
    event: { type: 'typed', now: 1000, title: '甲' },
    after: { draft: { ...initialNoteSave.draft, title: '甲' } },
  },
  { name: "the editor's text arrives without marking anything", before: typing, event: { type: 'bodyArrived', body: 'x' }, after: { draft: { ...typed, body: 'x' } } },
  { name: 'the same text again changes nothing', before: typing, event: { type: 'bodyArrived', body: typed.body } },

  // Saving.
  {
    name: 'a flush sends the draft, naming the stored text it started from',
    before: typing,
    event: { type: 'flush', force: false },
    after: { seq: 1, sending: { seq: 1, draft: typed }, dirty: false, unsavedSince: null, armed: false, status: 'saving' },
    effects: [{ kind: 'disarm' }, sendOf(1, typed, base.body)],
  },
  { name: 'a flush with nothing typed sends nothing', before: ready, event: { type: 'flush', force: false }, after: {} },
  {
    name: 'an edit taken back before the save (an indent, then Shift+Tab) sends nothing',
    before: { ...typing, draft: base },
    event: { type: 'flush', force: false },
    after: { dirty: false, armed: false, unsavedSince: null },
    effects: [{ kind: 'disarm' }],
  },
  {
    name: 'a forced save sends the draft even when nothing changed',
    before: ready,
    event: { type: 'flush', force: true },
    after: { seq: 1, sending: { seq: 1, draft: base }, status: 'saving' },
    effects: [sendOf(1, base, base.body)],
  },
  {
    name: 'an empty title goes as （无标题）, the title field staying empty',
    before: { ...typing, draft: { ...typed, title: ' ' } },
    event: { type: 'flush', force: false },
    after: { seq: 1, sending: { seq: 1, draft: { ...typed, title: ' ' } }, dirty: false, unsavedSince: null, armed: false, status: 'saving' },
    effects: [{ kind: 'disarm' }, { kind: 'send', seq: 1, input: { id: 'n1', title: '（无标题）', body: typed.body, entity_links: [], base_body: base.body } }],
  },
  {
    name: 'a flush while a save is on its way: the draft goes next',
    before: sendingTyping,
    event: { type: 'flush', force: false },
    after: { queued: true, dirty: false, armed: false, unsavedSince: null },
    effects: [{ kind: 'disarm' }],
  },
  { name: 'a flush of a released note sends nothing', before: { ...typing, live: false }, event: { type: 'flush', force: true } },

  // A save's answer.
  {
    name: 'stored: the answer is the text the next save starts from, and waiters learn it',
    before: sending,
    event: { type: 'saveStored', seq: 1, note: note('周会', typed.body), now: 5000 },
    after: { note: note('周会', typed.body), base: typed, sending: null, lastSaved: 5000, status: 'saved' },
    effects: [{ kind: 'settled', ok: true }],
  },
  {
    name: 'stored while the draft waits: it goes next, naming the answer as its start',
    before: { ...sendingTyping, queued: true, dirty: false, armed: false, unsavedSince: null },
    event: { type: 'saveStored', seq: 1, note: note('周会', typed.body), now: 5000 },
    after: { note: note('周会', typed.body), base: typed, seq: 2, sending: { seq: 2, draft: more }, queued: false, lastSaved: 5000, status: 'saving' },
    effects: [sendOf(2, more, typed.body)],
  },
  {
    name: "the backend merged another device's text into the save: the draft takes it in",
    before: sending,
    event: { type: 'saveStored', seq: 1, note: note('周会', `另一台设备的段落\n\n${typed.body}`), now: 5000 },
    after: {
      note: note('周会', `另一台设备的段落\n\n${typed.body}`),
      base: draftOf('周会', `另一台设备的段落\n\n${typed.body}`),
      draft: draftOf('周会', `另一台设备的段落\n\n${typed.body}`),
      sending: null,
      lastSaved: 5000,
      status: 'saved',
    },
    effects: [{ kind: 'settled', ok: true }],
  },
  {
    name: 'merged by the backend while typing went on: the typing stays, the merged text comes in once',
    before: { ...sendingTyping, draft: draftOf('周会', '开头\n约在周三下午\n结尾\n末行\n') },
    event: { type: 'saveStored', seq: 1, note: note('周会', `另一台设备的段落\n\n${typed.body}`), now: 5000 },
    after: {
      note: note('周会', `另一台设备的段落\n\n${typed.body}`),
      base: draftOf('周会', `另一台设备的段落\n\n${typed.body}`),
      draft: draftOf('周会', '另一台设备的段落\n\n开头\n约在周三下午\n结尾\n末行\n'),
      sending: null,
      lastSaved: 5000,
      status: 'saved',
    },
    effects: [{ kind: 'settled', ok: true }],
  },
  {
    name: 'the backend kept both versions of a place: the same notice as for a pass',
    before: sending,
    event: { type: 'saveStored', seq: 1, note: note('周会', '开头\n约在周三下午\n约在周四\n结尾\n', { text_merge: 'both_kept' }), now: 5000 },
    after: {
      note: note('周会', '开头\n约在周三下午\n约在周四\n结尾\n', { text_merge: 'both_kept' }),
      base: draftOf('周会', '开头\n约在周三下午\n约在周四\n结尾\n'),
      draft: draftOf('周会', '开头\n约在周三下午\n约在周四\n结尾\n'),
      notice: keptBothNotice(),
      sending: null,
      lastSaved: 5000,
      status: 'saved',
    },
    effects: [{ kind: 'settled', ok: true }],
  },
  {
    name: 'the line typed on while the save was on its way, its other version kept first by the backend, stands once',
    before: { ...sendingTyping, draft: more },
    event: { type: 'saveStored', seq: 1, note: note('周会', '开头\n约在周四\n约在周三下午\n结尾\n', { text_merge: 'both_kept' }), now: 5000 },
    after: {
      note: note('周会', '开头\n约在周四\n约在周三下午\n结尾\n', { text_merge: 'both_kept' }),
      base: draftOf('周会', '开头\n约在周四\n约在周三下午\n结尾\n'),
      draft: draftOf('周会', '开头\n约在周四\n约在周三下午三点\n结尾\n'),
      notice: keptBothNotice(),
      sending: null,
      lastSaved: 5000,
      status: 'saved',
    },
    effects: [{ kind: 'settled', ok: true }],
  },
  {
    name: 'the text stored meanwhile kept as a note of its own is told',
    before: sending,
    event: { type: 'saveStored', seq: 1, note: note('周会', typed.body, { text_kept_apart: { id: 'n2', title: '周会（另一台设备）' } }), now: 5000 },
    after: {
      note: note('周会', typed.body, { text_kept_apart: { id: 'n2', title: '周会（另一台设备）' } }),
      base: typed,
      notice: keptApartNotice('周会（另一台设备）'),
      sending: null,
      lastSaved: 5000,
      status: 'saved',
    },
    effects: [{ kind: 'settled', ok: true }],
  },
  { name: "an answer that is not the save's on its way changes nothing", before: sending, event: { type: 'saveStored', seq: 7, note: stored, now: 5000 } },
  {
    name: 'failed with nothing waiting: the edits stay unsaved and the page says why',
    before: sending,
    event: { type: 'saveFailed', seq: 1, reason: '磁盘已满', gone: false },
    after: { sending: null, dirty: true, lastOk: false, status: 'error', failure: '磁盘已满', lastFailure: '磁盘已满' },
    effects: [{ kind: 'settled', ok: false }],
  },
  {
    name: 'failed with the draft waiting: the draft goes next and decides',
    before: { ...sendingTyping, queued: true, dirty: false, armed: false, unsavedSince: null },
    event: { type: 'saveFailed', seq: 1, reason: '忙', gone: false },
    after: { seq: 2, sending: { seq: 2, draft: more }, queued: false, lastOk: false, status: 'saving', failure: null, lastFailure: '忙' },
    effects: [sendOf(2, more, base.body)],
  },
  {
    name: 'a save finding the note deleted: gone, its edits only for a new note',
    before: sending,
    event: { type: 'saveFailed', seq: 1, reason: DELETED_ELSEWHERE, gone: true },
    after: { sending: null, dirty: true, lastOk: false, status: 'error', failure: DELETED_ELSEWHERE, lastFailure: DELETED_ELSEWHERE, gone: true },
    effects: [{ kind: 'settled', ok: false }],
  },

  // A pass's text read after a refresh.
  { name: 'a read begins', before: ready, event: { type: 'readAsked' }, after: { reads: 1 } },
  {
    name: 'the stored text as the page knows it: nothing to take in',
    before: { ...typing, reads: 1 },
    event: { type: 'passStored', read: 1, seq: 0, note: stored, links: [], now: 4000 },
  },
  {
    name: "another device's change with nothing typed is taken in, nothing to save",
    before: { ...ready, reads: 1 },
    event: { type: 'passStored', read: 1, seq: 0, note: note('周会（改期）', base.body), links: [], now: 4000 },
    after: { note: note('周会（改期）', base.body), base: draftOf('周会（改期）', base.body), draft: draftOf('周会（改期）', base.body) },
  },
  {
    name: "another device's change of another line is taken in while typing, and goes out with it",
    before: { ...typing, reads: 1 },
    event: { type: 'passStored', read: 1, seq: 0, note: note('周会', '开头\n约在周三\n结尾\n补充\n'), links: [], now: 4000 },
    after: {
      note: note('周会', '开头\n约在周三\n结尾\n补充\n'),
      base: draftOf('周会', '开头\n约在周三\n结尾\n补充\n'),
      draft: draftOf('周会', '开头\n约在周三下午\n结尾\n补充\n'),
    },
    effects: [{ kind: 'arm', ms: 3000 }],
  },
  {
    name: 'the line typed on, changed on another device too: both versions stay, and the page says so',
    before: { ...typing, reads: 1 },
    event: { type: 'passStored', read: 1, seq: 0, note: note('周会', '开头\n约在周四\n结尾\n'), links: [], now: 4000 },
    after: {
      note: note('周会', '开头\n约在周四\n结尾\n'),
      base: draftOf('周会', '开头\n约在周四\n结尾\n'),
      draft: draftOf('周会', '开头\n约在周三下午\n约在周四\n结尾\n'),
      notice: keptBothNotice(1),
    },
    effects: [{ kind: 'arm', ms: 3000 }],
  },
  {
    name: 'a title changed on both sides keeps the typed one and names the other',
    before: { ...typing, draft: { ...base, title: '周会纪要' }, reads: 1 },
    event: { type: 'passStored', read: 1, seq: 0, note: note('周会（改期）', base.body), links: [], now: 4000 },
    after: {
      note: note('周会（改期）', base.body),
      base: draftOf('周会（改期）', base.body),
      draft: { ...base, title: '周会纪要' },
      notice: otherTitleNotice('周会（改期）'),
    },
    effects: [{ kind: 'arm', ms: 3000 }],
  },
  { name: 'an older read is dropped', before: { ...typing, reads: 2 }, event: { type: 'passStored', read: 1, seq: 0, note: note('甲', '乙'), links: [], now: 4000 } },
  {
    name: 'a read overtaken by a save is dropped: the save brings its own answer',
    before: { ...ready, reads: 1, seq: 1 },
    event: { type: 'passStored', read: 1, seq: 0, note: note('甲', '乙'), links: [], now: 4000 },
  },
  { name: 'a read while a save is on its way is dropped', before: { ...sending, reads: 1 }, event: { type: 'passStored', read: 1, seq: 1, note: note('甲', '乙'), links: [], now: 4000 } },
  {
    name: 'deleted elsewhere with edits waiting: they are said to be unsaved',
    before: { ...typing, reads: 1 },
    event: { type: 'deletedElsewhere', read: 1, seq: 0 },
    after: { gone: true, failure: DELETED_ELSEWHERE, lastFailure: DELETED_ELSEWHERE, status: 'error' },
  },
  {
    name: 'deleted elsewhere with nothing typed: said to be gone',
    before: { ...ready, reads: 1 },
    event: { type: 'deletedElsewhere', read: 1, seq: 0 },
    after: { gone: true, failure: GONE_ELSEWHERE, lastFailure: GONE_ELSEWHERE },
  },

  // Recovery copies.
  {
    name: 'a copy typed over the stored text comes back as it was, unsaved',
    before: ready,
    event: { type: 'copyTaken', now: 1000, kept: { draft: typed, base } },
    after: { draft: typed, dirty: true, unsavedSince: 1000, armed: true },
    effects: [{ kind: 'arm', ms: 3000 }],
  },
  {
    name: 'a copy typed over a text changed since: what was typed goes in on top of the stored text',
    before: { ...ready, base: draftOf('周会', '新的开头\n开头\n约在周三\n结尾\n'), draft: draftOf('周会', '新的开头\n开头\n约在周三\n结尾\n') },
    event: { type: 'copyTaken', now: 1000, kept: { draft: typed, base } },
    after: { draft: draftOf('周会', '新的开头\n开头\n约在周三下午\n结尾\n'), dirty: true, unsavedSince: 1000, armed: true },
    effects: [{ kind: 'arm', ms: 3000 }],
  },

  // The end.
  { name: 'an end with everything stored keeps nothing', before: { ...ready, status: 'saved' }, event: { type: 'quit' } },
  { name: 'an end while typing waits for the timer keeps the draft', before: typing, event: { type: 'quit' }, effects: [{ kind: 'keepCopy', text: recoveryText(typing) }] },
  {
    name: 'an end while its save is on its way keeps the draft: it is not confirmed stored',
    before: sending,
    event: { type: 'quit' },
    effects: [{ kind: 'keepCopy', text: recoveryText(sending) }],
  },
  { name: 'an end after a failed save keeps the draft', before: failed, event: { type: 'quit' }, effects: [{ kind: 'keepCopy', text: recoveryText(failed) }] },
  { name: 'an end after the note was released keeps nothing', before: { ...failed, live: false }, event: { type: 'quit' } },
  {
    name: 'released: nothing more is saved',
    before: typing,
    event: { type: 'released' },
    after: { live: false, dirty: false, armed: false, unsavedSince: null },
    effects: [{ kind: 'disarm' }],
  },
  { name: '"saved" for a moment after a copy', before: ready, event: { type: 'flashed', now: 9000 }, after: { status: 'saved', lastSaved: 9000 } },
  { name: 'and back to idle', before: { ...ready, status: 'saved' }, event: { type: 'flashEnded' }, after: { status: 'idle' } },
  { name: 'a failure shown meanwhile stays', before: failed, event: { type: 'flashEnded' } },
]

describe('noteSaveReducer', () => {
  it.each(rows)('$name', ({ before, event, after, effects }) => {
    const step = noteSaveReducer(before, event)
    if (after) expect(step.state).toEqual({ ...before, ...after })
    else expect(step.state).toBe(before)
    expect(step.effects).toEqual(effects ?? [])
  })

  it.each<[string, NoteSaveState, boolean]>([
    ['nothing typed', ready, false],
    ['typed, the timer running', typing, true],
    ['typed, the edit taken back, the timer running', { ...typing, draft: base }, true],
    ['its save on its way', sending, true],
    ['waiting behind a save', { ...sending, queued: true }, true],
    ['its save failed', failed, true],
    ['stored', { ...ready, status: 'saved' }, false],
    ['released with a failed save', { ...failed, live: false }, false],
    ['not read yet', initialNoteSave, false],
  ])('counts as unsaved input at quit: %s', (_name, s, holds) => {
    expect(holdsUnsaved(s)).toBe(holds)
  })

  it('reads back the copy it keeps, and copies of the earlier form without a base', () => {
    expect(readRecoveryText(recoveryText(sending), [])).toEqual({ draft: typed, base })
    expect(readRecoveryText(JSON.stringify({ title: '甲', body: '乙' }), [{ entity_type: 'contact', entity_id: 'c1' }])).toEqual({
      draft: { title: '甲', body: '乙', links: [{ entity_type: 'contact', entity_id: 'c1' }] },
      base: null,
    })
    expect(readRecoveryText('{"title":1}', [])).toBeNull()
    expect(readRecoveryText('not json', [])).toBeNull()
  })

  it('plays a save through that the backend merged, while typing went on: the next save starts from the answer', () => {
    const events: NoteSaveEvent[] = [
      { type: 'typed', now: 1000 },
      { type: 'bodyArrived', body: typed.body },
      { type: 'flush', force: false },
      { type: 'typed', now: 2000 },
      { type: 'bodyArrived', body: more.body },
      // Another device's line the backend merged into save 1.
      { type: 'saveStored', seq: 1, note: note('周会', `${typed.body}另一台设备的一行\n`), now: 3000 },
    ]
    const s = events.reduce((st, e) => noteSaveReducer(st, e).state, ready)
    expect(s.draft.body).toBe(`${more.body}另一台设备的一行\n`)
    expect(noteSaveReducer(s, { type: 'flush', force: false }).effects).toEqual([
      { kind: 'disarm' },
      sendOf(2, draftOf('周会', `${more.body}另一台设备的一行\n`), `${typed.body}另一台设备的一行\n`),
    ])
  })
})
