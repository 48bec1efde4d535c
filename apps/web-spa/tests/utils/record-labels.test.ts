import { beforeAll, describe, expect, it } from 'vitest'
import { archiveTime, chosenEventType, dayLabel, dayTimeLabel, eventTypeWord, monthDay, monthDayTime, noteTitle, tagStats } from '../../src/utils/recordLabels'
import { formatProjectDate, projectFieldValue, startAfterDue } from '../../src/features/projects/projectDates'

beforeAll(() => {
  process.env.TZ = 'Asia/Shanghai'
})

describe('noteTitle', () => {
  it.each([
    [{ title: '周报', body: '# x' }, '周报'],
    [{ title: '', body: '\n  \n## 会议纪要\n正文' }, '会议纪要'],
    [{ title: '', body: '#标题无空格' }, '标题无空格'],
    [{ title: '', body: '   ' }, '（无标题）'],
    [{ title: null, body: null }, '（无标题）'],
    [{ title: '', body: '一'.repeat(45) }, '一'.repeat(40)],
    [{ title: '', body: '😀'.repeat(45) }, '😀'.repeat(40)], // cut by code points, never inside a pair
  ])('%j → %s', (note, want) => {
    expect(noteTitle(note)).toBe(want)
  })
})

describe('date forms (Asia/Shanghai)', () => {
  it.each([
    ['2026-05-01T02:00:00.000Z', '5/1', '5/1 10:00', '2026/05/01 10:00'],
    ['2026-04-30T20:30:00Z', '5/1', '5/1 04:30', '2026/05/01 04:30'],
    ['2026-05-01 02:00:00', '5/1', '5/1 10:00', '2026/05/01 10:00'], // SQLite's form is UTC
    ['whenever', '', '', 'whenever'],
    ['', '', '', ''],
  ])('%s', (text, md, mdt, archived) => {
    if (!text.includes(' ')) {
      expect(monthDay(text)).toBe(md)
      expect(monthDayTime(text)).toBe(mdt)
    }
    expect(archiveTime(text)).toBe(archived)
  })

  it('reads project field texts as local time and keeps them for the field', () => {
    expect(formatProjectDate('2026-12-05T00:30')).toBe('2026/12/5')
    expect(formatProjectDate('2026-12-04T16:30:00.000Z')).toBe('2026/12/5')
    expect(formatProjectDate('soon')).toBe('')
    expect(projectFieldValue('2026-12-05T00:30')).toBe('2026-12-05T00:30')
    expect(projectFieldValue('2026-12-04T16:30:00.000Z')).toBe('2026-12-05T00:30')
    expect(projectFieldValue('garbage')).toBe('')
    expect(startAfterDue('2026-12-06T00:00', '2026-12-05T00:00')).toBe(true)
    expect(startAfterDue('2026-12-05T00:00', '2026-12-05T00:00')).toBe(false)
    expect(startAfterDue('', '2026-12-05T00:00')).toBe(false)
  })
})

describe('tagStats', () => {
  const tags = [{ id: 'a' }, { id: 'b' }, { id: 'c' }]
  it.each([
    [[], { total: 3, used: 0, unused: 3, untaggedContacts: 0 }],
    [[{ tags: [{ id: 'a' }] }, { tags: [] }, { tags: null }], { total: 3, used: 1, unused: 2, untaggedContacts: 2 }],
    [[{ tags: [{ id: 'a' }, { id: 'b' }] }, { tags: [{ id: 'a' }] }], { total: 3, used: 2, unused: 1, untaggedContacts: 0 }],
    [[{ tags: [{ id: 'gone' }] }], { total: 3, used: 0, unused: 3, untaggedContacts: 0 }], // a deleted tag counts for nothing
  ])('%j', (contacts, want) => {
    expect(tagStats(tags, contacts)).toEqual(want)
  })
})

describe('dayLabel and dayTimeLabel', () => {
  // Shanghai times; "now" is in 2026 there.
  const now = new Date('2026-12-14T09:00:00+08:00')
  it.each([
    ['2026-01-01T00:05:00+08:00', '1/1', '1/1 00:05'],
    ['2026-12-31T23:59:00+08:00', '12/31', '12/31 23:59'],
    ['2025-12-31T23:59:00+08:00', '2025/12/31', '2025/12/31 23:59'],
    ['2025-12-31T16:30:00.000Z', '1/1', '1/1 00:30'],
    ['2027-01-02T08:30:00+08:00', '2027/1/2', '2027/1/2 08:30'],
    ['not a time', '', ''],
    [null, '', ''],
  ])('%s', (text, day, dayTime) => {
    expect(dayLabel(text, now)).toBe(day)
    expect(dayTimeLabel(text, now)).toBe(dayTime)
  })
})

describe('eventTypeWord', () => {
  it.each([
    ['meeting', '会议'],
    ['call', '通话'],
    ['meal', '餐叙'],
    ['event', '活动'],
    ['会面', '会面'],
    ['Meeting', 'Meeting'],
    ['toString', 'toString'],
    ['', ''],
    [null, ''],
  ])('%s reads %s', (stored, shown) => {
    expect(eventTypeWord(stored)).toBe(shown)
  })
})

describe('chosenEventType', () => {
  it.each([
    ['meeting', '会议', 'meeting'], // the word of the stored code: the code stays
    ['call', '通话', 'call'],
    ['meeting', '会面', '会面'], // another type: the word picked
    ['call', '会议', '会议'],
    ['会议', '会议', '会议'],
    ['读书会', '读书会', '读书会'],
    ['', '会议', '会议'], // an event without a type takes the word
  ])('stored %s, picked %s: keeps %s', (stored, chosen, kept) => {
    expect(chosenEventType(stored, chosen)).toBe(kept)
  })
})
