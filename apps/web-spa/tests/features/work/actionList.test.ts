import { describe, expect, it } from 'vitest'
import {
  completedAtOnEdit,
  countActions,
  dropUpdate,
  filterActions,
  groupActions,
  groupOf,
  parseCollapsed,
  statusGroupAt,
  toggleUpdate,
} from '../../../src/features/work/actionList'
import { planParticipants } from '../../../src/features/work/participants'
import { action } from '../../support/records'

const NOW_ISO = '2026-12-13T07:00:00.000Z'

describe('groupOf', () => {
  it.each([
    ['inbox', 'inbox'],
    ['open', 'open'],
    ['waiting', 'waiting'],
    ['done', 'done'],
    ['cancelled', 'done'],
    ['dropped', 'done'],
    ['someday', 'inbox'],
    ['', 'inbox'],
    ['DONE', 'inbox'],
  ])('%j → %s', (status, group) => {
    expect(groupOf(status)).toBe(group)
  })
})

describe('filtering', () => {
  const list = [
    action('1', { title: 'Call Lin', priority: 3 }),
    action('2', { title: '写周报', category: '工作', priority: 1 }),
    action('3', { title: '买菜', contact_nickname: '老王', priority: 3 }),
    action('4', { title: 'x', category: null, contact_nickname: undefined, priority: 0 }),
  ]
  it.each([
    ['all', '', ['1', '2', '3', '4']],
    [3, '', ['1', '3']],
    [0, '', ['4']],
    ['all', '  CALL ', ['1']],
    ['all', '工作', ['2']],
    ['all', '老王', ['3']],
    [3, '老王', ['3']],
    [1, '老王', []],
    ['all', 'null', []],
  ] as const)('priority %s, search %j', (priority, search, ids) => {
    expect(filterActions(list, { priority, search }).map((a) => a.id)).toEqual(ids)
  })
})

describe('grouping and order', () => {
  it('sorts by priority, then due, due before none, else the backend order', () => {
    const list = [
      action('none-a', { priority: 1 }),
      action('due-late', { priority: 1, due_at: '2026-12-20T00:00:00.000Z' }),
      action('high', { priority: 3 }),
      action('due-early', { priority: 1, due_at: '2026-12-10T00:00:00.000Z' }),
      action('none-b', { priority: 1 }),
      action('cancel', { status: 'cancelled' }),
      action('odd', { status: 'someday', priority: 2 }),
      action('w', { status: 'waiting' }),
    ]
    const g = groupActions(list)
    expect(Object.keys(g)).toEqual(['inbox', 'open', 'waiting', 'done'])
    expect(g.inbox.map((a) => a.id)).toEqual(['high', 'odd', 'due-early', 'due-late', 'none-a', 'none-b'])
    expect(g.waiting.map((a) => a.id)).toEqual(['w'])
    expect(g.done.map((a) => a.id)).toEqual(['cancel'])
    expect(g.open).toEqual([])
  })
})

describe('counts and progress', () => {
  const now = new Date(2026, 11, 13, 15, 0)
  const local = (d: number, h: number, m = 0) => new Date(2026, 11, d, h, m).toISOString()

  it('counts overdue per header and per group, and done today from local midnight', () => {
    const list = [
      action('i-late', { status: 'inbox', due_at: local(12, 9) }),
      action('o-late', { status: 'open', due_at: local(13, 14, 59) }),
      action('o-later', { status: 'open', due_at: local(13, 15, 1) }),
      action('w-late', { status: 'waiting', due_at: local(1, 9) }),
      action('d-today', { status: 'done', completed_at: local(13, 0, 10), due_at: local(1, 9) }),
      action('d-yday', { status: 'done', completed_at: local(12, 23, 50) }),
      action('d-none', { status: 'done', completed_at: null }),
      action('c-late', { status: 'cancelled', due_at: local(1, 9) }),
    ]
    const c = countActions(groupActions(list), now)
    expect(c).toEqual({
      active: 4,
      done: 4,
      overdue: 2,
      groupOverdue: { inbox: 1, open: 1, waiting: 1, done: 1 },
      doneToday: 1,
      progress: 20,
    })
  })

  it.each([
    [0, 0, 0],
    [0, 2, 100],
    [1, 2, 67],
    [2, 1, 33],
    [3, 0, 0],
  ])('%d active and %d done today → %d %%', (activeN, doneN, progress) => {
    const list = [
      ...Array.from({ length: activeN }, (_, i) => action(`a${i}`)),
      ...Array.from({ length: doneN }, (_, i) => action(`d${i}`, { status: 'done', completed_at: local(13, 8) })),
    ]
    expect(countActions(groupActions(list), now).progress).toBe(progress)
  })
})

describe('drop rule', () => {
  it.each([
    ['inbox', 'open', { status: 'open', completed_at: null }],
    ['waiting', 'done', { status: 'done', completed_at: NOW_ISO }],
    ['done', 'inbox', { status: 'inbox', completed_at: null }],
    // shown in the group it is dropped on, but with another status: changes
    ['cancelled', 'done', { status: 'done', completed_at: NOW_ISO }],
    ['someday', 'inbox', { status: 'inbox', completed_at: null }],
    ['open', 'open', null],
    ['done', 'done', null],
    ['open', 'cancelled', null],
    ['open', null, null],
    ['open', 42, null],
  ] as const)('%s onto %j', (status, target, want) => {
    const a = action('x', { status })
    expect(dropUpdate(a, target, NOW_ISO)).toEqual(want === null ? null : { id: 'x', ...want })
  })
})

describe('where a dragged action lands', () => {
  // Two groups one above the other, 300 px wide and 100 px high.
  const rect = (top: number) => ({ top, left: 0, right: 300, bottom: top + 100, width: 300, height: 100 })
  const rects = new Map([
    ['open', rect(0)],
    ['done', rect(200)],
  ])
  const args = (pointer: { x: number; y: number } | null, dragged = rect(150)) =>
    ({
      active: { id: 'a1' },
      collisionRect: dragged,
      droppableRects: rects,
      droppableContainers: [...rects.keys()].map((id) => ({ id, rect: { current: rects.get(id) }, data: { current: {} } })),
      pointerCoordinates: pointer,
    }) as unknown as Parameters<typeof statusGroupAt>[0]
  it.each([
    ['the pointer over a group', { x: 10, y: 250 }, 'done'],
    ['the pointer over the other', { x: 10, y: 50 }, 'open'],
    ['the pointer between the groups', { x: 10, y: 150 }, null],
    ['the pointer beside every group', { x: 400, y: 50 }, null],
    ['the keyboard: the nearest group', null, 'done'],
  ] as const)('%s', (_what, pointer, want) => {
    const hits = statusGroupAt(args(pointer ? { ...pointer } : null, pointer ? rect(150) : rect(190)))
    expect(hits[0]?.id ?? null).toBe(want)
    // And the drop onto nothing sends nothing.
    if (want === null) expect(dropUpdate(action('x', { status: 'open' }), hits[0]?.id, NOW_ISO)).toBeNull()
  })
})

describe('tick and edit completion', () => {
  it.each([
    ['waiting', { status: 'done', completed_at: NOW_ISO }],
    ['inbox', { status: 'done', completed_at: NOW_ISO }],
    ['cancelled', { status: 'done', completed_at: NOW_ISO }],
    ['done', { status: 'open', completed_at: null }],
  ])('tick on %s', (status, want) => {
    expect(toggleUpdate(action('x', { status }), NOW_ISO)).toEqual({ id: 'x', ...want })
  })

  it.each([
    ['open', 'done', NOW_ISO],
    ['cancelled', 'done', NOW_ISO],
    ['done', 'open', null],
    ['done', 'cancelled', null],
    ['done', 'done', undefined],
    ['inbox', 'waiting', undefined],
  ])('edit %s → %s', (stored, next, want) => {
    expect(completedAtOnEdit(stored, next, NOW_ISO)).toBe(want)
  })
})

describe('parseCollapsed', () => {
  it.each([
    [null, []],
    ['["open","done"]', ['open', 'done']],
    ['[]', []],
    ['{"open":true}', []],
    ['"open"', []],
    ['not json', []],
    ['["open",3,null]', ['open']],
  ])('%j', (raw, want) => {
    expect([...parseCollapsed(raw)]).toEqual(want)
  })
})

describe('participant plan', () => {
  it.each([
    [[], ['a', 'b'], [], ['a', 'b']],
    [['a', 'b'], ['a', 'b'], [], []],
    [['a', 'b'], ['a'], ['b'], []],
    [['a', 'b'], ['b'], ['a'], []],
    [['a', 'b'], ['b', 'c'], ['a'], ['c']],
    [['a', 'b'], ['a', 'b', 'c'], [], ['c']],
    [['a'], ['c', 'a'], ['a'], ['c', 'a']],
    [['a', 'b'], ['b', 'a'], ['a', 'b'], ['b', 'a']],
    [['a', 'b', 'c'], ['a', 'c'], ['b'], []],
    [['a', 'b'], [], ['a', 'b'], []],
  ])('%j → %j', (stored, chosen, remove, add) => {
    const plan = planParticipants(stored, chosen)
    expect(plan).toEqual({ remove, add })
    // Applying the plan leaves exactly the chosen order.
    const after = [...stored.filter((id) => !remove.includes(id)), ...add]
    expect(after).toEqual(chosen)
  })
})
