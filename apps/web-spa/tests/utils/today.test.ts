// Today's selections and labels with a fixed now, in a zone east of UTC.

import { describe, expect, it, vi } from 'vitest'

vi.hoisted(() => {
  process.env.TZ = 'Asia/Shanghai'
})
import type { Action, Contact, Event, Interaction } from '../../src/lib/adapter'
import { dueActions, suggestedContacts } from '../../src/utils/dueRules'
import {
  dueLabel,
  eventDayLabel,
  longDate,
  monthDay,
  recentInteractions,
  sinceLabel,
  timeBase,
  upcomingEvents,
} from '../../src/utils/today'
import { contact } from '../support/fakeIpc'

const HOUR = 3_600_000
const DAY = 24 * HOUR
/** Local (Shanghai) wall time as an instant. */
const at = (y: number, mo: number, d: number, h = 0, mi = 0, ms = 0) => new Date(y, mo - 1, d, h, mi, 0, ms).getTime()
const iso = (ms: number) => new Date(ms).toISOString()

function action(id: string, due: number | null, extra: Partial<Action> = {}): Action {
  return {
    id,
    user_id: 'u',
    title: id,
    status: 'open',
    priority: 0,
    category: null,
    due_at: due === null ? null : iso(due),
    contact_id: null,
    project_id: null,
    completed_at: null,
    archived_at: null,
    created_at: '',
    updated_at: '',
    deleted_at: null,
    ...extra,
  }
}

describe('time base', () => {
  it('starts the day at local midnight and ends the window after the day after tomorrow', () => {
    const b = timeBase(at(2026, 12, 13, 8, 0))
    expect(b.baseDay).toBe(at(2026, 12, 13))
    expect(b.windowEnd).toBe(at(2026, 12, 16))
    expect(b.weekStart).toBe(at(2026, 12, 6))
    expect(longDate(b.now)).toBe('2026年12月13日星期日')
    expect(monthDay(at(2026, 12, 3, 10))).toBe('12/3')
  })
})

describe('due actions', () => {
  const now = at(2026, 12, 13, 12, 0)
  const base = timeBase(now)
  it('open actions due before the window end, by priority then due time', () => {
    const rows = [
      action('later-high', at(2026, 12, 14, 9), { priority: 3 }),
      action('yesterday', now - 30 * HOUR),
      action('soon', now + 30 * 60_000),
      action('at-window-end', base.windowEnd),
      action('just-before-end', base.windowEnd - 1),
      action('done', now, { status: 'done' }),
      action('waiting', now, { status: 'waiting' }),
      action('inbox', now + HOUR, { status: 'inbox', priority: undefined as unknown as number }),
      action('no-due', null, { priority: 9 }),
      action('old-format', null, { due_at: '2026-12-13 03:00:00' }), // 11:00 local, overdue by an hour
      action('cancelled', now, { status: 'cancelled', priority: 5 }),
      // An unknown status is the board's inbox: due like it.
      action('todo', now + 2 * HOUR, { status: 'todo', priority: 2 }),
    ]
    expect(dueActions(rows, base).map((a) => a.id)).toEqual(['later-high', 'todo', 'yesterday', 'old-format', 'soon'])
  })

  it('keeps five of seven; the overdue count is taken among those five', () => {
    const rows = [
      ...[1, 2, 3, 4, 5].map((p) => action(`p${p}`, now + p * HOUR, { priority: p + 1 })),
      action('late-a', now - HOUR, { priority: 0 }),
      action('late-b', now - 2 * HOUR, { priority: 0 }),
    ]
    const due = dueActions(rows, base)
    expect(due).toHaveLength(5)
    expect(due.filter((a) => Date.parse(a.due_at!) < now)).toHaveLength(0)
  })

  it.each([
    ['due in 30 minutes', at(2026, 12, 13, 8, 30), at(2026, 12, 13, 8, 0), '1 小时内'],
    ['21:00 today seen at 08:00', at(2026, 12, 13, 21), at(2026, 12, 13, 8), '13 小时后'],
    ['09:00 tomorrow seen at 23:00', at(2026, 12, 14, 9), at(2026, 12, 13, 23), '明天 09:00'],
    ['the day after tomorrow', at(2026, 12, 15, 7, 5), at(2026, 12, 13, 23), '后天 07:05'],
    ['later: month/day', at(2026, 12, 20, 7, 5), at(2026, 12, 13, 23), '12/20'],
    ['due 24 hours ago', at(2026, 12, 12, 12), at(2026, 12, 13, 12), '已过期 1 天'],
    ['due 36 hours ago', at(2026, 12, 12, 0, 1), at(2026, 12, 13, 12), '已过期 1 天'],
    ['due 23 hours ago', at(2026, 12, 12, 13), at(2026, 12, 13, 12), '已过期 23 小时'],
    ['due 10 minutes ago', at(2026, 12, 13, 11, 50), at(2026, 12, 13, 12), '已过期 0 小时'],
    ['due 3.5 days ago (a half rounds up)', at(2026, 12, 10, 0), at(2026, 12, 13, 12), '已过期 3 天'],
  ])('due label: %s', (_n, due, now2, label) => {
    expect(dueLabel(iso(due), timeBase(now2))).toBe(label)
  })

  it('reads a zone-less stored due time as UTC', () => {
    // 2026-12-14 01:00 UTC is 09:00 tomorrow in Shanghai.
    expect(dueLabel('2026-12-14 01:00:00', timeBase(at(2026, 12, 13, 23)))).toBe('明天 09:00')
  })
})

describe('events, interactions and suggestions', () => {
  const now = at(2026, 12, 13, 12, 0)
  const base = timeBase(now)
  const event = (id: string, start: number) => ({ id, title: id, start_at: iso(start) }) as Event

  it.each([
    [at(2026, 12, 15, 0, 30), '后天 00:30'],
    [at(2026, 12, 13, 23, 30), '今天 23:30'],
    [at(2026, 12, 14, 9, 0), '明天 09:00'],
    [at(2026, 12, 18, 9, 0), '周五 09:00'],
  ])('event day label', (start, label) => {
    expect(eventDayLabel(iso(start), base)).toBe(label)
  })

  it('upcoming events are those starting before the window end', () => {
    const rows = [event('a', now + HOUR), event('b', base.windowEnd - 1), event('c', base.windowEnd)]
    expect(upcomingEvents(rows, base).map((e) => e.id)).toEqual(['a', 'b'])
  })

  it('recent interactions from the week start on, the first 10 in loaded order', () => {
    const rows = Array.from({ length: 14 }, (_, i) => ({ id: `i${i}`, occurred_at: iso(now - i * 12 * HOUR) }) as Interaction)
    rows.splice(3, 0, { id: 'old', occurred_at: iso(base.weekStart - 1) } as Interaction)
    const out = recentInteractions(rows, base).map((i) => i.id)
    expect(out).toHaveLength(10)
    expect(out).not.toContain('old')
    expect(out[0]).toBe('i0')
  })

  it('suggests due and overdue contacts with a cadence, most overdue first', () => {
    const c = (id: string, importance: string, lastMsAgo: number | null, cadence: number | null = null) =>
      contact(id, { importance, keep_in_touch_cadence_days: cadence, last_interaction_at: lastMsAgo === null ? '' : iso(now - lastMsAgo) }) as Contact
    const rows = [
      c('in3', 'high', 27 * DAY),
      c('low', 'low', 400 * DAY),
      c('in8', 'high', 22 * DAY - HOUR),
      c('over40', 'high', 70 * DAY),
      c('tie-a', 'medium', 88 * DAY),
      c('override', 'low', 10 * DAY, 14),
      c('never', 'high', null),
      c('tie-b', 'medium', 88 * DAY),
    ]
    expect(suggestedContacts(rows, now).map((x) => x.id)).toEqual(['over40', 'tie-a', 'tie-b', 'in3', 'override'])
  })

  it.each([
    [null, '从未'],
    ['', '从未'],
    [iso(now - HOUR), '今天'],
    [iso(now + HOUR), '今天'],
    [iso(now - DAY - HOUR), '昨天'],
    [iso(now - 29 * DAY), '29 天前'],
    [iso(now - 45 * DAY), '2 个月前'],
    [iso(now - 44 * DAY), '1 个月前'],
  ])('since %s: %s', (last, label) => {
    expect(sinceLabel(last, now)).toBe(label)
  })
})
