import { afterEach, describe, expect, it } from 'vitest'
import {
  dueLabel,
  endAfterStart,
  eventTimeRange,
  formatDateTime,
  formatDayHeading,
  formatLocal,
  formatMonthDay,
  formatMonthTitle,
  formatTime,
  getMonthEnd,
  getMonthStart,
  groupByDay,
  localInputToIso,
  parseLocalInput,
  toLocalInput,
} from '../../src/utils/dates'

// Each case runs in a named zone; Node picks up a change of TZ at once.
const originalTz = process.env.TZ
function inZone(tz: string) {
  process.env.TZ = tz
}
afterEach(() => {
  if (originalTz === undefined) delete process.env.TZ
  else process.env.TZ = originalTz
})

describe('month bounds', () => {
  it.each([
    // zone, now, offset, start (UTC text), end (UTC text)
    ['Asia/Shanghai', '2026-12-13T10:00:00+08:00', 0, '2026-11-30T16:00:00.000Z', '2026-12-31T15:59:59.999Z'],
    ['Asia/Shanghai', '2026-12-13T10:00:00+08:00', 1, '2026-12-31T16:00:00.000Z', '2027-01-31T15:59:59.999Z'],
    ['Asia/Shanghai', '2026-01-31T10:00:00+08:00', -1, '2025-11-30T16:00:00.000Z', '2025-12-31T15:59:59.999Z'],
    ['Asia/Shanghai', '2028-01-15T10:00:00+08:00', 1, '2028-01-31T16:00:00.000Z', '2028-02-29T15:59:59.999Z'],
    ['UTC', '2026-06-01T00:00:00Z', -18, '2024-12-01T00:00:00.000Z', '2024-12-31T23:59:59.999Z'],
    // daylight saving: March starts in winter time and ends in summer time
    ['Europe/Berlin', '2026-03-10T12:00:00Z', 0, '2026-02-28T23:00:00.000Z', '2026-03-31T21:59:59.999Z'],
    ['America/New_York', '2026-11-10T12:00:00Z', 0, '2026-11-01T04:00:00.000Z', '2026-12-01T04:59:59.999Z'],
  ])('%s %s %+d', (tz, now, offset, start, end) => {
    inZone(tz)
    expect(getMonthStart(new Date(now), offset).toISOString()).toBe(start)
    expect(getMonthEnd(new Date(now), offset).toISOString()).toBe(end)
  })
})

describe('groupByDay', () => {
  const ev = (id: string, start_at: string) => ({ id, start_at })

  it.each([
    ['Asia/Shanghai', '2026-12-31T15:30:00.000Z', '2027-01-01T00:00:00+08:00'],
    ['UTC', '2026-12-31T23:30:00.000Z', '2027-01-01T00:00:00.000Z'],
    ['Europe/Berlin', '2026-03-31T21:30:00.000Z', '2026-03-31T22:00:00.000Z'],
  ])('in %s: 23:30 on the last day stays, 00:00 on the next first drops', (tz, lastEvening, nextMidnight) => {
    inZone(tz)
    const month = getMonthStart(new Date(lastEvening), 0)
    const groups = groupByDay([ev('late', lastEvening), ev('next', nextMidnight)], month)
    expect(groups).toHaveLength(1)
    expect(groups[0].items.map((e) => e.id)).toEqual(['late'])
    expect(groups[0].day.endsWith('-31')).toBe(true)
  })

  it('orders days ascending and each day earliest first, by instant not by text', () => {
    inZone('Asia/Shanghai')
    const groups = groupByDay([
      ev('c', '2026-12-05T10:00:00+08:00'),
      ev('a', '2026-12-03T09:00:00+08:00'),
      ev('b', '2026-12-05T01:30:00.000Z'), // 09:30 local, before c
      ev('bad', 'someday'),
      ev('d', '2026-12-04T23:59:00+08:00'),
    ])
    expect(groups.map((g) => [g.day, g.items.map((e) => e.id)])).toEqual([
      ['2026-12-03', ['a']],
      ['2026-12-04', ['d']],
      ['2026-12-05', ['b', 'c']],
    ])
  })
})

describe('groupByDay over the days an event covers', () => {
  const ev = (id: string, start_at: string, end_at: string | null = null) => ({ id, start_at, end_at })
  const days = (items: ReturnType<typeof ev>[], month: string) =>
    groupByDay(items, new Date(month)).map((g) => [g.day, g.items.map((e) => e.id)])

  it.each([
    // what, event start and end (local), month, days listed
    ['within a day', '2026-12-05T09:00:00', '2026-12-05T10:00:00', '2026-12-01T00:00:00', [['2026-12-05', ['e']]]],
    ['past midnight', '2026-12-05T22:00:00', '2026-12-06T02:00:00', '2026-12-01T00:00:00', [['2026-12-05', ['e']], ['2026-12-06', ['e']]]],
    ['ending at midnight stays on its day', '2026-12-05T22:00:00', '2026-12-06T00:00:00', '2026-12-01T00:00:00', [['2026-12-05', ['e']]]],
    ['end before its start', '2026-12-05T22:00:00', '2026-12-04T02:00:00', '2026-12-01T00:00:00', [['2026-12-05', ['e']]]],
    [
      'over three days',
      '2027-01-31T20:00:00',
      '2027-02-02T18:00:00',
      '2027-01-01T00:00:00',
      [['2027-01-31', ['e']]],
    ],
    [
      'into the next month',
      '2027-01-31T20:00:00',
      '2027-02-02T18:00:00',
      '2027-02-01T00:00:00',
      [['2027-02-01', ['e']], ['2027-02-02', ['e']]],
    ],
    ['around a whole month', '2026-12-20T10:00:00', '2027-03-01T10:00:00', '2027-02-01T00:00:00', Array.from({ length: 28 }, (_, i) => [`2027-02-${String(i + 1).padStart(2, '0')}`, ['e']])],
  ])('%s', (_what, start, end, month, want) => {
    inZone('Asia/Shanghai')
    expect(days([ev('e', new Date(start).toISOString(), new Date(end).toISOString())], month)).toEqual(want)
  })

  it('counts a daylight-saving day once and orders a running event before the day\'s own', () => {
    inZone('Europe/Berlin')
    const got = days(
      [ev('own', '2026-03-29T08:00:00+02:00'), ev('long', '2026-03-28T20:00:00+01:00', '2026-03-30T08:00:00+02:00')],
      '2026-03-01T00:00:00',
    )
    expect(got).toEqual([
      ['2026-03-28', ['long']],
      ['2026-03-29', ['long', 'own']],
      ['2026-03-30', ['long']],
    ])
  })
})

describe('eventTimeRange', () => {
  it.each([
    // start, end (local), label
    ['2026-12-05T09:30:00', null, '09:30'],
    ['2026-12-05T09:30:00', '2026-12-05T10:30:00', '09:30 – 10:30'],
    ['2026-12-05T09:30:00', '2026-12-05T09:30:00', '09:30'],
    ['2026-12-05T22:00:00', '2026-12-05T21:00:00', '22:00'],
    ['2026-12-05T22:00:00', '2026-12-06T02:00:00', '22:00 – 次日 02:00'],
    ['2026-12-05T22:00:00', '2026-12-06T00:00:00', '22:00 – 次日 00:00'],
    ['2026-12-31T22:00:00', '2027-01-01T01:00:00', '22:00 – 次日 01:00'],
    ['2027-01-31T20:00:00', '2027-02-02T18:00:00', '1/31 20:00 – 2/2 18:00'],
    ['2027-01-31T20:00:00', '2027-02-01T20:00:00', '20:00 – 次日 20:00'],
    ['2026-12-30T20:00:00', '2027-01-02T08:00:00', '2026/12/30 20:00 – 2027/1/2 08:00'],
  ])('%s – %s: %s', (start, end, want) => {
    inZone('Asia/Shanghai')
    expect(eventTimeRange(new Date(start), end ? new Date(end) : null)).toBe(want)
  })
})

describe('local field values', () => {
  it.each([
    ['Asia/Shanghai', '2026-12-05T14:30', '2026-12-05T06:30:00.000Z'],
    ['UTC', '2026-12-05T14:30', '2026-12-05T14:30:00.000Z'],
    ['America/New_York', '2026-07-04T09:05', '2026-07-04T13:05:00.000Z'],
    ['America/New_York', '2026-12-04T09:05', '2026-12-04T14:05:00.000Z'],
  ])('%s: %s ⇄ %s', (tz, local, iso) => {
    inZone(tz)
    expect(localInputToIso(local)).toBe(iso)
    expect(toLocalInput(iso)).toBe(local)
    expect(formatLocal(parseLocalInput(local)!)).toBe(local)
  })

  it.each(['', '2026-12-05', '2026-02-30T10:00', '2026-12-05T25:00', 'tomorrow', null])('%j is not a value', (v) => {
    expect(parseLocalInput(v)).toBeNull()
    expect(localInputToIso(v)).toBeNull()
  })

  it('an unparseable backend time gives an empty field', () => {
    expect(toLocalInput('not a time')).toBe('')
    expect(toLocalInput(null)).toBe('')
  })
})

describe('end-time rule', () => {
  it.each([
    ['2026-12-05T10:00', '', '2026-12-05T11:00'],
    ['2026-12-05T12:00', '2026-12-05T11:00', '2026-12-05T13:00'],
    ['2026-12-05T12:00', '2026-12-05T12:00', '2026-12-05T13:00'],
    ['2026-12-05T12:00', '2026-12-05T18:00', '2026-12-05T18:00'],
    ['2026-12-05T12:00', 'garbage', '2026-12-05T13:00'],
    ['2026-12-31T23:30', '', '2027-01-01T00:30'],
    ['', '2026-12-05T18:00', '2026-12-05T18:00'],
    ['2026-12-0', '2026-12-05T18:00', '2026-12-05T18:00'],
  ])('start %s, end %j → %s', (start, end, want) => {
    inZone('Asia/Shanghai')
    expect(endAfterStart(start, end)).toBe(want)
  })

  it('adds an hour of real time across the spring-forward gap', () => {
    inZone('Europe/Berlin')
    expect(endAfterStart('2026-03-29T01:30', '')).toBe('2026-03-29T03:30')
  })
})

describe('zh forms', () => {
  it.each([
    [new Date(2026, 11, 5, 14, 30, 0), '2026年12月', '12/5', '12/5周六', '14:30', '2026/12/5 14:30'],
    [new Date(2027, 0, 1, 9, 5, 7), '2027年1月', '1/1', '1/1周五', '09:05', '2027/1/1 09:05'],
    [new Date(2026, 11, 13, 0, 0, 0), '2026年12月', '12/13', '12/13周日', '00:00', '2026/12/13 00:00'],
  ])('%s', (d, month, md, heading, time, full) => {
    expect(formatMonthTitle(d)).toBe(month)
    expect(formatMonthDay(d)).toBe(md)
    expect(formatDayHeading(d)).toBe(heading)
    expect(formatTime(d)).toBe(time)
    expect(formatDateTime(d)).toBe(full)
  })
})

describe('due labels', () => {
  const now = new Date(2026, 11, 13, 15, 0) // Sunday 13 Dec, 15:00 local
  const at = (d: number, h: number, m = 0) => new Date(2026, 11, d, h, m).toISOString()
  it.each([
    [at(12, 23, 50), false, { text: '12/12 已过期', tone: 'overdue', rowClass: 'row-card--overdue' }],
    [at(12, 23, 50), true, { text: '12/12', tone: 'muted', rowClass: null }],
    [at(13, 0, 0), false, { text: '今天 00:00', tone: 'today', rowClass: 'row-card--today' }],
    [at(13, 9, 30), false, { text: '今天 09:30', tone: 'today', rowClass: 'row-card--today' }],
    [at(13, 23, 59), true, { text: '今天 23:59', tone: 'today', rowClass: 'row-card--today' }],
    [at(14, 0, 0), false, { text: '明天 00:00', tone: 'muted', rowClass: null }],
    [at(14, 18, 5), false, { text: '明天 18:05', tone: 'muted', rowClass: null }],
    [at(15, 0, 0), false, { text: '12/15', tone: 'muted', rowClass: null }],
  ])('%s done=%s', (due, done, want) => {
    expect(dueLabel(due, done, now)).toEqual(want)
  })

  it('gives no label without a due time or with an unreadable one', () => {
    expect(dueLabel(null, false, now)).toBeNull()
    expect(dueLabel('soon', false, now)).toBeNull()
  })
})
