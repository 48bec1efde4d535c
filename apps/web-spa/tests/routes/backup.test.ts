import { describe, expect, it } from 'vitest'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import {
  gatherBackup,
  importBackup,
  importPlan,
  backupFileName,
  buildPayload,
  exportTime,
  contactTagNames,
  importOutcome,
  importQuestion,
  importRecord,
  interactionGroups,
  leadStillAhead,
  progressText,
  readBackup,
  readInPieces,
  repeatWarning,
  restorableReminder,
  utcIso,
} from '../../src/routes/backup'
import { contact, createFakeIpc, fail, LOCAL_USER } from '../support/fakeIpc'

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
    // Where the import knows its own records again, only the same backup is worth a word.
    expect(repeatWarning(stored, 'E1', true)).toMatch(/^⚠️ 这份备份已于 .* 导入过；本机已有的记录保持不变，不会重复创建。$/)
    expect(repeatWarning(cut, 'E1', true)).toMatch(/（未完成，已导入 2302\/5000 条），再次导入会补全其余记录，已导入的不会重复。$/)
    expect(repeatWarning(stored, 'E2', true)).toBeNull()
    expect(repeatWarning('{bad', 'E1')).toBeNull()
  })
})

describe('import question', () => {
  const six = { contacts: 2, tags: 1, events: 3, interactions: 4, actions: 5, reminders: 6, settings: 7 }
  it.each([
    [six, '将导入 2 个联系人, 1 个标签, 3 个日程, 4 条互动, 5 个待办, 6 个提醒, 7 项设置。是否继续？'],
    [
      { ...six, projects: 2, project_members: 3, event_participants: 0, notes: 9 },
      '将导入 2 个联系人, 1 个标签, 3 个日程, 4 条互动, 5 个待办, 6 个提醒, 7 项设置, 2 个项目, 3 位项目成员, 9 篇笔记。是否继续？',
    ],
    [
      { ...six, notes: 1, dismissed_reminders: 4 },
      '将导入 2 个联系人, 1 个标签, 3 个日程, 4 条互动, 5 个待办, 6 个提醒, 7 项设置, 1 篇笔记, 4 个已关闭的提醒。是否继续？',
    ],
  ])('%j', (counts, text) => {
    expect(importQuestion(counts, null)).toBe(text)
  })
})

describe('import outcome', () => {
  it.each([
    [{ total: 10, failed: 0, skipped: 0 }, '导入完成：成功 10 条记录。'],
    [{ total: 0, failed: 0, skipped: 0 }, '导入完成：成功 0 条记录。'],
    [{ total: 10, failed: 3, skipped: 0 }, '导入完成：成功 7，失败 3。失败可能由重名或约束冲突导致，请查看控制台日志。'],
    [{ total: 10, failed: 0, skipped: 2 }, '导入完成：成功 10 条记录。已跳过 2 条自动生成或已提醒过的提醒。'],
    [{ total: 10, failed: 0, skipped: 0, linked: 3 }, '导入完成：成功 10 条记录。3 个联系人已存在（邮箱相同），其记录已关联到现有联系人。'],
    // A backup restored into the folder it came from, with what it left alone and what it refused.
    [
      { total: 12, failed: 0, skipped: 0, unchanged: 9, updated: 2 },
      '导入完成：成功 12 条记录。其中 9 条本机已有且保持不变，2 条以备份中较新的版本更新或恢复。',
    ],
    [
      { total: 10, failed: 0, skipped: 3, skipped_by_list: { reminders: 3 } },
      '导入完成：成功 10 条记录。已跳过 3 条自动生成的提醒。',
    ],
    [
      {
        total: 10,
        failed: 2,
        skipped: 0,
        failures: [{ list: 'contacts', index: 3, reason: 'invalid type: map, expected a string' }],
      },
      '导入完成：成功 8，失败 2。\n联系人 第 4 条：invalid type: map, expected a string\n……另有 1 条，请查看日志。',
    ],
  ])('%j', (outcome, text) => {
    expect(importOutcome(outcome)).toBe(text)
  })
})

describe('the browser engine', () => {
  it('gathers every contact through the shared scan, each once, and every row of the other lists', async () => {
    const c = (id: string) => contact(id, { nickname: id })
    // The third page repeats the second: the scan stops there.
    const pages = [[[c('a'), c('b')], true], [[c('c')], true], [[c('c')], true]]
    let page = 0
    const ipc = createFakeIpc({
      get_local_user: LOCAL_USER,
      list_contacts: () => pages[Math.min(page++, pages.length - 1)],
      list_tags: [], list_events: [], list_interactions: [], list_actions: [], list_reminders: [],
      list_settings: [{ key: 'theme', value: 'dark' }],
    })
    const payload = await gatherBackup(new DesktopAdapter(ipc), LOCAL_USER.id, new Date('2026-03-01T00:00:00.000Z'))
    expect(payload.contacts.map((x) => x.id)).toEqual(['a', 'b', 'c'])
    expect(payload.counts.contacts).toBe(3)
    expect(payload.settings).toEqual({ theme: 'dark' })
    expect(ipc.callsOf('list_contacts')[0]).toMatchObject({ p: { sort_by: 'updated_at', limit: 200, cursor: null } })
    expect(ipc.callsOf('list_events')[0]).toMatchObject({ archived: 'all', limit: 1_000_000 })
  })

  it('makes the records phase by phase, remembers the import first and last, and counts failures', async () => {
    const file = readBackup({
      exportedAt: '2026-02-01T00:00:00.000Z',
      // The older web layout's default importance.
      contacts: [{ nickname: '老王', importance: 'normal' }],
      tags: [], events: [], interactions: [{ summary: '喝茶', occurred_at: '2026-01-01T00:00:00Z', contact_nickname: '老王' }],
      actions: [{ title: '坏的' }],
      reminders: [{ id: 'kit-1' }],
      settings: { theme: 'dark' },
    })!
    const ipc = createFakeIpc({
      get_local_user: LOCAL_USER,
      list_tags: [],
      create_contact: { id: 'c-new' },
      create_interaction: { id: 'i-new' },
      create_action: fail('CHECK constraint failed'),
      upsert_setting: null,
    })
    const plan = importPlan(file)
    expect([plan.total, plan.skipped]).toEqual([4, 1])
    const phases: string[] = []
    const { failed } = await importBackup(new DesktopAdapter(ipc), LOCAL_USER.id, file, plan, (p, now) => {
      if (now && phases.at(-1) !== p.name) phases.push(p.name)
    })
    expect(failed).toBe(1)
    expect(phases).toEqual(['标签', '联系人', '日程', '互动', '待办', '提醒', '设置'])
    expect(ipc.callsOf('create_contact')[0]).toMatchObject({ input: { nickname: '老王', importance: 'medium' } })
    expect(ipc.callsOf('create_interaction')[0]).toMatchObject({ input: { contact_id: 'c-new', occurred_at: '2026-01-01T00:00:00.000Z' } })
    const remembered = ipc.callsOf('upsert_setting').filter((a) => (a as { key: string }).key === 'backup_last_import')
    expect(remembered.map((a) => JSON.parse((a as { value: string }).value).done)).toEqual([0, 4])
  })
})

describe('reading a file in pieces', () => {
  it.each([1, 2, 3, 5, 64])('gives the text whole, characters cut between pieces included (pieces of %i bytes)', async (size) => {
    const text = '{"tags":[{"name":"朋友🙂"}],"s":"备份 ok"}'
    const seen: string[] = []
    const read = await readInPieces(new Blob([text]), (p) => seen.push(progressText(p)), size)
    expect(read).toBe(text)
    expect(seen).toHaveLength(Math.ceil(new Blob([text]).size / size))
    expect(seen.at(-1)).toBe('读取文件（1 MB）…')
  })

  it.each([
    [{ name: '读取文件', done: 12, total: 61, unit: 'MB' as const }, '读取文件 12/61 MB'],
    [{ name: '解析文件', done: 61, total: 61, unit: 'MB' as const }, '解析文件（61 MB）…'],
    [{ name: '联系人', done: 400, total: 1000 }, '联系人 400/1000'],
  ])('says how far it came: %j', (p, said) => {
    expect(progressText(p)).toBe(said)
  })
})

describe('the time a backup was made', () => {
  it.each<[unknown, string | null]>([
    ['2026-12-01T00:00:00.000Z', '2026-12-01T00:00:00.000Z'],
    ['2026-12-01T08:00:00+08:00', '2026-12-01T08:00:00+08:00'],
    ['2026'.repeat(40), null],
    ['昨天', null],
    [20261201, null],
    [null, null],
  ])('is read as a time: %s', (value, read) => {
    expect(exportTime(value)).toBe(read)
    expect(readBackup({ exportedAt: value, contacts: [], tags: [], events: [], interactions: [], actions: [], reminders: [] })?.exportedAt).toBe(read)
  })
})
