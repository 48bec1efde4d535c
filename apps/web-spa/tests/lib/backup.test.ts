import { describe, expect, it } from 'vitest'
import {
  backupFileName,
  buildPayload,
  contactTagNames,
  importOutcome,
  importRecord,
  interactionGroups,
  leadStillAhead,
  readBackup,
  repeatWarning,
  restorableReminder,
  utcIso,
} from '../../src/lib/backup'

describe('backup helpers', () => {
  it.each([
    ['2026-03-01T08:00:00+08:00', '2026-03-01T00:00:00.000Z'],
    ['2026-03-01T00:00:00Z', '2026-03-01T00:00:00.000Z'],
    ['2026-03-01T00:00:00.123456Z', '2026-03-01T00:00:00.123Z'],
    ['not a time', 'not a time'],
    ['', ''],
    [null, null],
    [undefined, undefined],
  ])('utcIso(%j) = %j', (input, out) => {
    expect(utcIso(input)).toBe(out)
  })

  const now = Date.parse('2026-06-01T00:00:00Z')
  it.each([
    ['2026-06-01T02:00:00Z', 60, 60],
    ['2026-06-01T00:30:00Z', 60, null],
    ['2026-05-01T00:00:00Z', 15, null],
    ['2026-06-01T02:00:00Z', null, null],
    ['garbage', 10, null],
  ])('an event at %s with lead %j keeps %j', (start, lead, out) => {
    expect(leadStillAhead(start, lead, now)).toBe(out)
  })

  it.each([
    [{ id: 'r1', dispatched: false }, true],
    [{ id: 'r2' }, true],
    [{ id: 'auto-rem-e1', dispatched: false }, false],
    [{ id: 'kit-c1', dispatched: false }, false],
    [{ id: 'r3', dispatched: true }, false],
  ])('reminder %j restorable: %s', (row, out) => {
    expect(restorableReminder(row)).toBe(out)
  })

  it('reads tag names in both layouts and skips anything else', () => {
    expect(contactTagNames({ tags: [{ id: 't1', name: '朋友' }, { tag: { id: 't2', name: '同事' } }, 5, { id: 'x' }] })).toEqual([
      '朋友',
      '同事',
    ])
    expect(contactTagNames({})).toEqual([])
  })

  it('groups interactions by nickname, oldest first, stable among equal times', () => {
    const g = interactionGroups([
      { contact_nickname: 'a', occurred_at: '2026-03-02T00:00:00Z', summary: 'a2' },
      { contact_nickname: 'b', occurred_at: '2026-01-01T00:00:00Z', summary: 'b1' },
      { contact_nickname: 'a', occurred_at: '2026-03-01T00:00:00Z', summary: 'a1' },
      { contact_nickname: 'a', occurred_at: '2026-03-02T00:00:00Z', summary: 'a3' },
    ])
    expect(g.map((x) => x.map((r) => r.summary))).toEqual([['a1', 'a2', 'a3'], ['b1']])
  })

  it('builds the payload with counts, later setting rows winning, and the dated file name', () => {
    const p = buildPayload(
      { contacts: [], tags: [], events: [], interactions: [], actions: [], reminders: [] },
      [
        { id: '1', user_id: 'u', key: 'k', value: 'old', updated_at: '' },
        { id: '2', user_id: 'u', key: 'k', value: 'new', updated_at: '' },
      ],
      new Date('2026-12-13T23:59:59.5Z'),
    )
    expect(p.exportedAt).toBe('2026-12-13T23:59:59.500Z')
    expect(p.settings).toEqual({ k: 'new' })
    expect(p.counts).toEqual({ contacts: 0, tags: 0, events: 0, interactions: 0, actions: 0, reminders: 0 })
    expect(backupFileName(p.exportedAt)).toBe('tandrel-export-2026-12-13.json')
  })

  it.each([
    [null, false],
    [[], false],
    [{ contacts: [], tags: [], events: [], interactions: [], actions: [] }, false],
    [{ contacts: [], tags: [], events: [], interactions: [], actions: [], reminders: {} }, false],
    [{ contacts: [], tags: [], events: [], interactions: [], actions: [], reminders: [] }, true],
  ])('readBackup(%j) accepted: %s', (data, ok) => {
    expect(readBackup(data) !== null).toBe(ok)
  })

  it('warns about a repeated import, naming the same backup when exportedAt matches', () => {
    const stored = JSON.stringify({ exportedAt: 'E1', importedAt: '2026-03-01T00:00:00.000Z' })
    expect(repeatWarning(stored, 'E1')).toMatch(/^⚠️ 这份备份已于 \d{4}-\d{2}-\d{2} \d{2}:\d{2} 导入过，再次导入会重复创建全部记录。$/)
    expect(repeatWarning(stored, 'E2')).toMatch(/^⚠️ 本机已于 \d{4}-\d{2}-\d{2} \d{2}:\d{2} 导入过备份，再次导入可能产生重复记录。$/)
    // An import cut short (written before its first record, never finished).
    const cut = importRecord('E1', '2026-03-01T00:00:00.000Z', 2302, 5000)
    expect(repeatWarning(cut, 'E1')).toMatch(
      /^⚠️ 这份备份已于 \d{4}-\d{2}-\d{2} \d{2}:\d{2} 导入过（未完成，已导入 2302\/5000 条），再次导入会重复创建已导入的记录。$/,
    )
    expect(repeatWarning(importRecord('E1', '2026-03-01T00:00:00.000Z', 5000, 5000), 'E1')).toMatch(/导入过，再次导入会重复创建全部记录。$/)
    expect(repeatWarning(cut, 'E2')).toMatch(/^⚠️ 本机已于 .* 导入过备份，再次导入可能产生重复记录。$/)
    expect(repeatWarning(undefined, 'E1')).toBeNull()
    expect(repeatWarning('{bad', 'E1')).toBeNull()
  })
})

describe('import outcome', () => {
  it.each([
    [10, 0, 0, 0, '导入完成: 成功 10 条记录。'],
    [0, 0, 0, 0, '导入完成: 成功 0 条记录。'],
    [10, 3, 0, 0, '导入完成: 成功 7, 失败 3。失败可能由重名或约束冲突导致, 请查看控制台日志。'],
    [10, 0, 2, 0, '导入完成: 成功 10 条记录。已跳过 2 条自动生成或已提醒过的提醒。'],
    [10, 0, 0, 3, '导入完成: 成功 10 条记录。3 个联系人已存在（邮箱相同），其记录已关联到现有联系人。'],
  ])('%i records, %i failed, %i skipped, %i linked', (total, failed, skipped, linked, text) => {
    expect(importOutcome(total, failed, skipped, linked)).toBe(text)
  })
})
