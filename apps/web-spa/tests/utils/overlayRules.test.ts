import { describe, expect, it } from 'vitest'
import {
  conflictAlertText,
  conflictLogLine,
  contactLabel,
  contactNames,
  cutCodePoints,
  isoToLocalField,
  localFieldToIso,
  monthDay,
  monthDayTime,
  notificationBody,
  paletteAddress,
  paletteNoteTitle,
  paletteSections,
  quickNoteTitle,
  reminderSound,
  toastTitle,
  toUtcIso,
  visibleSections,
} from '../../src/utils/overlayRules'
import { formatDateTime } from '../../src/utils/dates'

const local = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).toISOString()

describe('short zh-CN date forms', () => {
  it.each([
    ['a morning', local(2026, 3, 7, 9, 5), '3/7', '3/7 09:05'],
    ['midnight', local(2026, 12, 31, 0, 0), '12/31', '12/31 00:00'],
    ['late evening', local(2026, 1, 1, 23, 59), '1/1', '1/1 23:59'],
    ['empty', '', '', ''],
    ['null', null, '', ''],
    ['unreadable', 'not a date', '', ''],
  ])('%s', (_name, iso, md, mdt) => {
    expect(monthDay(iso)).toBe(md)
    expect(monthDayTime(iso)).toBe(mdt)
  })
})

describe('note titles', () => {
  const long = '长'.repeat(50)
  const emoji = '😀'.repeat(45)
  it.each([
    ['its title', { title: '周报', body: '# 其他' }, '周报'],
    ['a heading after two empty lines', { title: '', body: '\n  \n## 季度计划\n正文' }, '季度计划'],
    ['a plain first line', { title: '   ', body: '第一行\n第二行' }, '第一行'],
    ['a line of only marks is skipped', { title: '', body: '###\n真正的标题' }, '真正的标题'],
    ['cut to 40 characters', { title: '', body: long }, '长'.repeat(40)],
    ['cut by code points, never inside a pair', { title: '', body: emoji }, '😀'.repeat(40)],
    ['empty title and body', { title: '', body: '' }, '（无标题）'],
    ['blanks only', { title: '', body: ' \n\t\n' }, '（无标题）'],
  ])('%s', (_name, note, expected) => {
    expect(paletteNoteTitle(note)).toBe(expected)
  })

  it.each([
    ['short text', '开会', '开会'],
    ['80 of 100 characters', 'a'.repeat(100), 'a'.repeat(80)],
    ['an emoji at the cut stays whole', 'x'.repeat(79) + '😀😀', 'x'.repeat(79) + '😀'],
  ])('quick note title: %s', (_name, summary, expected) => {
    const title = quickNoteTitle(summary)
    expect(title).toBe(expected)
    // No lone surrogate half.
    expect(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(title)).toBe(false)
  })

  it('cutCodePoints counts characters, not UTF-16 units', () => {
    expect(cutCodePoints('😀a😀', 2)).toBe('😀a')
    expect(cutCodePoints('ab', 5)).toBe('ab')
  })
})

describe('palette sections and addresses', () => {
  const results = {
    contacts: [{ id: 'c/1', nickname: '老王', company: '星辰' } as never, { id: 'c2', nickname: '小李', company: null } as never],
    interactions: [{ id: 'i1', summary: '喝咖啡', occurred_at: local(2026, 5, 2, 10) } as never],
    events: [{ id: 'e1', title: '开会', start_at: local(2026, 5, 3, 14, 30), archived_at: '2026-05-04T00:00:00Z' } as never],
    actions: [{ id: 'a1', title: '写报告', due_at: null, archived_at: null } as never],
    projects: [{ id: 'p1', title: '新官网', stage: '设计', archived_at: null } as never],
    notes: [{ id: 'n1', title: '', body: '# 读书笔记', updated_at: local(2026, 6, 9) } as never],
  }

  it('builds the six sections in order with titles, details and archived marks', () => {
    const sections = paletteSections(results)
    expect(sections.map((s) => s.title)).toEqual(['联系人', '互动', '日程', '待办', '项目', '笔记'])
    const rows = sections.flatMap((s) => s.items.map((i) => [i.title, i.detail, i.archived, i.address]))
    expect(rows).toEqual([
      ['老王', '星辰', false, '/contacts/c%2F1?from=/search'],
      ['小李', '', false, '/contacts/c2?from=/search'],
      ['喝咖啡', '5/2', false, '/interactions/i1'],
      ['开会', '5/3 14:30', true, '/events/e1?from=/search'],
      ['写报告', '', false, '/actions/a1?from=/search'],
      ['新官网', '设计', false, '/projects/p1?from=/search'],
      ['读书笔记', '6/9', false, '/notes/n1?from=/search'],
    ])
  })

  it('cuts a long title or detail before it is laid out', () => {
    const huge = '名'.repeat(1_000_000)
    const [contacts] = paletteSections({ contacts: [{ id: 'c', nickname: huge, company: huge } as never] })
    expect(contacts.items[0].title).toBe(`${'名'.repeat(200)}…`)
    expect(contacts.items[0].detail).toBe(`${'名'.repeat(200)}…`)
  })

  it('keeps only the filtered section and drops empty ones', () => {
    const sections = paletteSections({ ...results, actions: [] })
    expect(visibleSections(sections, 'all').map((s) => s.kind)).toEqual(['contact', 'interaction', 'event', 'project', 'note'])
    expect(visibleSections(sections, 'event').map((s) => s.kind)).toEqual(['event'])
    expect(visibleSections(sections, 'action')).toEqual([])
    expect(paletteSections(undefined).every((s) => s.items.length === 0)).toBe(true)
  })

  it.each([
    ['contact', '/contacts/a%20b?from=/search'],
    ['interaction', '/interactions/a%20b'],
    ['event', '/events/a%20b?from=/search'],
    ['action', '/actions/a%20b?from=/search'],
    ['project', '/projects/a%20b?from=/search'],
    ['note', '/notes/a%20b?from=/search'],
  ] as const)('address of a %s', (kind, address) => {
    expect(paletteAddress(kind, 'a b')).toBe(address)
  })
})

describe('reminder texts and sounds', () => {
  it.each([
    ['event', undefined, '日程提醒'],
    ['action', undefined, '待办提醒'],
    ['time', undefined, '提醒'],
    ['cadence', undefined, '提醒'],
    [undefined, undefined, '提醒'],
    // the event a reminder belongs to names it
    ['time', '季度复盘', '季度复盘'],
    ['time', '', '提醒'],
    ['time', 42, '提醒'],
  ])('toast title for kind %s, event %j', (kind, eventTitle, title) => {
    expect(toastTitle(kind, eventTitle)).toBe(title)
  })

  const at = local(2026, 4, 1, 8, 30)
  it.each([
    ['event', '日程提醒 · '],
    ['action', '待办提醒 · '],
    ['time', '提醒 · '],
  ])('notification body for kind %s', (kind, prefix) => {
    expect(notificationBody({ kind, trigger_at: at })).toBe(prefix + formatDateTime(new Date(at)))
  })

  it.each([
    ['bell', [{ key: 'reminder_sound', value: 'bell' }], 'bell'],
    ['chime', [{ key: 'x', value: 'y' }, { key: 'reminder_sound', value: 'chime' }], 'chime'],
    ['silent', [{ key: 'reminder_sound', value: 'silent' }], 'silent'],
    ['an unknown value', [{ key: 'reminder_sound', value: 'gong' }], 'default'],
    ['no setting', [], 'default'],
    ['no list', null, 'default'],
  ])('sound from %s', (_name, settings, sound) => {
    expect(reminderSound(settings)).toBe(sound)
  })
})

describe('sync-conflict alert', () => {
  const conflict = (i: number) => ({ kind: 'contact', row_id: `r${i}`, reason: `原因${i}` })

  it('lists each conflict on its own line', () => {
    expect(conflictAlertText([conflict(1), conflict(2)])).toBe('同步冲突：\ncontact:r1 — 原因1\ncontact:r2 — 原因2')
    expect(conflictLogLine(conflict(3))).toBe('[tandrel:sync-conflicts] kind=contact row_id=r3 reason=原因3')
  })

  it.each([
    [20, 20, null],
    [21, 20, '…另有 1 条冲突（详见控制台）'],
    [57, 20, '…另有 37 条冲突（详见控制台）'],
  ])('%i conflicts show %i lines', (n, lines, tail) => {
    const text = conflictAlertText(Array.from({ length: n }, (_, i) => conflict(i)))
    const body = text.split('\n').slice(1)
    expect(body.filter((l) => l.startsWith('contact:'))).toHaveLength(lines)
    expect(body.at(-1)).toBe(tail ?? `contact:r${n - 1} — 原因${n - 1}`)
  })

  it('cuts a text of megabytes and counts the conflicts the backend did not list', () => {
    const huge = 'x'.repeat(1 << 20)
    const text = conflictAlertText([
      { kind: 'contact', row_id: huge, reason: huge },
      { kind: '', row_id: '', reason: '另有 19999 条冲突未列出', unlisted: 19999 },
    ])
    expect(text.length).toBeLessThan(400)
    expect(text.split('\n')).toEqual(['同步冲突：', `contact:${'x'.repeat(120)}… — ${'x'.repeat(120)}…`, '…另有 19999 条冲突（详见控制台）'])
    expect(conflictLogLine({ kind: 'k', row_id: huge, reason: 'r' })).toBe(`[tandrel:sync-conflicts] kind=k row_id=${'x'.repeat(120)}… reason=r`)
  })
})

describe('quick-capture values', () => {
  it.each([
    ['parser due without milliseconds', '2026-05-01T07:00:00Z', '2026-05-01T07:00:00.000Z'],
    ['with an offset', '2026-05-01T15:00:00+08:00', '2026-05-01T07:00:00.000Z'],
    ['null', null, null],
    ['unreadable', 'soon', null],
  ])('UTC text: %s', (_name, value, expected) => {
    expect(toUtcIso(value)).toBe(expected)
  })

  it('round-trips a local date-and-time field and refuses bad entries', () => {
    const iso = local(2026, 2, 28, 15, 45)
    expect(isoToLocalField(iso)).toBe('2026-02-28T15:45')
    expect(localFieldToIso('2026-02-28T15:45')).toBe(iso)
    expect(localFieldToIso('')).toBeNull()
    expect(localFieldToIso('2026-02-30T10:00')).toBeNull()
    expect(isoToLocalField(null)).toBe('')
  })

  it('names contacts and lists names for the parser', () => {
    expect(contactLabel({ nickname: '', name: '王五' })).toBe('王五')
    expect(contactLabel({ nickname: '', name: null })).toBe('?')
    expect(contactNames([{ nickname: '老王', name: '王强' }, { nickname: '小李', name: null }])).toEqual(['老王', '王强', '小李'])
  })
})
