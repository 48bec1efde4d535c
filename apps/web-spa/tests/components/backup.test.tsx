import { act, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { routes } from '../../src/routes-config'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { ReminderToastContainer } from '../../src/components/ReminderToast'
import { contact, fail, tag, type FakeIpc } from '../support/fakeIpc'
import { renderApp } from '../support/renderApp'

const base = {
  cloud_status: { linked: false, server_url: null, user_email: null, last_pulled_revision: 0, last_pushed_revision: 0 },
  archive_summary: { action_count: 0, event_count: 0, project_count: 0, action_30d: 0, event_30d: 0, project_30d: 0 },
  convert_supported_formats: [],
  list_tags: [tag('t-friend', '朋友')],
  list_events: [],
  list_interactions: [],
  list_actions: [],
  list_reminders: [],
  list_settings: [],
}

/**
 * The card doing the work itself over the adapter's list and create calls,
 * as in a browser: an adapter without the backend's backup operations.
 */
function pageSide(ipc: FakeIpc) {
  const adapter = new DesktopAdapter(ipc)
  adapter.backup = { save: adapter.backup.save }
  return adapter
}

function open(handlers: Record<string, unknown> = {}) {
  return renderApp('/settings', { table: routes, handlers: { ...base, ...handlers }, adapter: pageSide })
}

/** The card inside the shell: the backend exports and imports. */
function openDesktop(handlers: Record<string, unknown> = {}) {
  return renderApp('/settings', {
    table: routes,
    handlers: { ...base, ...handlers },
    overlays: { ReminderToasts: ReminderToastContainer },
  })
}

async function card() {
  return screen.findByRole('region', { name: '💾 备份 / 恢复' }, { timeout: 5000 })
}

afterEach(() => vi.restoreAllMocks())

describe('BackupRestorePanel export', () => {
  it('gathers every contact across pages once each, archived records too, and saves the payload', async () => {
    const user = userEvent.setup()
    const all = Array.from({ length: 450 }, (_, i) => contact(`c${i}`))
    // The second page repeats the last row of the first.
    const pages = [
      [all.slice(0, 200), true],
      [all.slice(199, 399), true],
      [all.slice(399), false],
    ]
    let page = 0
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const { ipc } = open({
      list_contacts: () => pages[page++],
      list_events: [{ id: 'e1', title: '旧会', archived_at: '2026-01-01T00:00:00.000Z' }],
      list_settings: [
        { id: '1', user_id: 'local-default', key: 'reminder_sound', value: 'a' },
        { id: '2', user_id: 'local-default', key: 'reminder_sound', value: 'b' },
      ],
      save_backup_file: '/home/u/tandrel-export.json',
    })
    const c = await card()
    expect(within(c).getByText('备份不含项目、笔记和头像。')).toBeInTheDocument()
    await user.click(within(c).getByRole('button', { name: '导出全部数据' }))
    await waitFor(() => expect(alert).toHaveBeenCalledWith('已导出到：/home/u/tandrel-export.json'))

    const listCalls = ipc.callsOf('list_contacts').map((a) => a.p as Record<string, unknown>)
    expect(listCalls).toHaveLength(3)
    expect(listCalls.every((p) => p.sort_by === 'updated_at' && p.limit === 200)).toBe(true)
    expect(listCalls[0].cursor).toBeNull()
    expect(listCalls[1].cursor).toBe(`${all[199].updated_at},c199`)
    expect(ipc.callsOf('list_events')[0].archived).toBe('all')
    expect(ipc.callsOf('list_actions')[0].archived).toBe('all')

    const saved = ipc.callsOf('save_backup_file')[0]
    const payload = JSON.parse(saved.content as string)
    expect(saved.default_name).toBe(`tandrel-export-${payload.exportedAt.slice(0, 10)}.json`)
    expect(payload.exportedAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/)
    expect(payload.contacts).toHaveLength(450)
    expect(new Set(payload.contacts.map((x: { id: string }) => x.id)).size).toBe(450)
    expect(payload.counts).toEqual({ contacts: 450, tags: 1, events: 1, interactions: 0, actions: 0, reminders: 0 })
    expect(payload.settings).toEqual({ reminder_sound: 'b' })
    expect(payload.events[0].title).toBe('旧会')
    expect(saved.content).toBe(JSON.stringify(payload, null, 2))
  })

  it.each([
    ['cancel', null, null],
    ['write failure', fail('写入失败: Permission denied'), '导出失败：写入失败: Permission denied'],
  ])('%s', async (_name, answer, message) => {
    const user = userEvent.setup()
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const { ipc } = open({ list_contacts: [[contact('c1')], false], save_backup_file: answer })
    const c = await card()
    await user.click(within(c).getByRole('button', { name: '导出全部数据' }))
    await waitFor(() => expect(ipc.callsOf('save_backup_file')).toHaveLength(1))
    await waitFor(() => expect(within(c).getByRole('button', { name: '导出全部数据' })).toBeEnabled())
    if (message === null) expect(alert).not.toHaveBeenCalled()
    else expect(alert).toHaveBeenCalledWith(message)
  })
})

function backupFile(data: unknown, name = 'b.json') {
  return new File([typeof data === 'string' ? data : JSON.stringify(data)], name, { type: 'application/json' })
}

const EMPTY = { contacts: [], tags: [], events: [], interactions: [], actions: [], reminders: [] }
const BAD_FILE = '文件格式不正确 — 必须包含 contacts / tags / events / interactions / actions / reminders 数组。'

describe('BackupRestorePanel import', () => {
  it('restores a backup by the rules and warns before importing it again', async () => {
    const user = userEvent.setup()
    const settings: { id: string; user_id: string; key: string; value: string }[] = []
    let tagN = 0
    const { ipc } = open({
      list_settings: () => settings,
      upsert_setting: (a: { key: string; value: string }) => {
        settings.push({ id: String(settings.length), user_id: 'local-default', key: a.key, value: a.value })
        return settings[settings.length - 1]
      },
      create_tag: (a: { input: { name: string } }) => tag(`t-new-${++tagN}`, a.input.name),
      create_contact: (a: { input: { nickname: string; company: string } }) => contact(`id-${a.input.company}`),
      create_event: (a: { input: unknown }) => a.input,
      create_interaction: (a: { input: unknown }) => a.input,
      create_action: fail('constraint failed'),
      create_reminder: (a: { input: unknown }) => a.input,
    })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const future = new Date(Date.now() + 10 * 86_400_000)
    const data = {
      exportedAt: '2026-12-01T00:00:00.000Z',
      tags: [{ name: '朋友' }, { name: '客户' }, { name: '客户' }],
      contacts: [
        { nickname: '小王', company: 'A', tags: [{ id: 'x', name: '朋友' }], keep_in_touch_cadence_days: 14 },
        { nickname: '小李', company: 'L', tags: [{ tag: { id: 'y', name: '客户' } }], keep_in_touch_cadence_days: 2.5 },
        { nickname: '小王', company: 'B', tags: [{ name: '无此标签' }] },
      ],
      events: [
        { title: '将来', type: 'meeting', start_at: future.toISOString(), reminder_lead_minutes: 30, contact_nickname: '小王' },
        { title: '过去', type: 'meeting', start_at: '2020-01-01T08:00:00+08:00', reminder_lead_minutes: 30, contact_nickname: '无人' },
      ],
      interactions: [
        { summary: '新', occurred_at: '2026-03-02T00:00:00Z', contact_nickname: '小李' },
        { summary: '旧', occurred_at: '2026-03-01T00:00:00Z', contact_nickname: '小李' },
      ],
      actions: [{ title: '跟进', status: 'todo', contact_nickname: '小李' }],
      reminders: [
        { id: 'r1', trigger_at: '2030-01-01T00:00:00Z', kind: 'time', dispatched: false, contact_nickname: '小王' },
        { id: 'auto-rem-e1', trigger_at: '2030-01-01T00:00:00Z', dispatched: false },
        { id: 'kit-c1', trigger_at: '2030-01-01T00:00:00Z', dispatched: false },
        { id: 'r4', trigger_at: '2020-01-01T00:00:00Z', dispatched: true },
      ],
      settings: { reminder_sound: 'bell', volume: 5 },
    }
    const c = await card()
    const chooser = within(c).getByLabelText('选择备份文件') as HTMLInputElement
    await user.upload(chooser, backupFile(data))
    await waitFor(() => expect(alert).toHaveBeenCalledTimes(1))
    expect(confirm).toHaveBeenCalledWith(
      '将导入 3 个联系人, 3 个标签, 2 个日程, 2 条互动, 1 个待办, 1 个提醒, 2 项设置。是否继续？',
    )
    expect(alert).toHaveBeenCalledWith(
      '导入完成：成功 13，失败 1。失败可能由重名或约束冲突导致，请查看控制台日志。已跳过 3 条自动生成或已提醒过的提醒。',
    )
    expect(chooser.value).toBe('')

    // Tags: the existing one reused, the missing one created once.
    expect(ipc.callsOf('create_tag').map((a) => (a.input as { name: string }).name)).toEqual(['客户'])
    const contacts = ipc.callsOf('create_contact').map((a) => a.input as Record<string, unknown>)
    expect(contacts.map((x) => [x.nickname, x.tag_ids, x.keep_in_touch_cadence_days])).toEqual([
      ['小王', ['t-friend'], 14],
      ['小李', ['t-new-1'], undefined],
      ['小王', undefined, undefined],
    ])
    expect(contacts[0]).toMatchObject({ name: null, email: null, importance: null })

    const events = ipc.callsOf('create_event').map((a) => a.input as Record<string, unknown>)
    expect(events).toEqual([
      expect.objectContaining({ title: '将来', reminder_lead_minutes: 30, contact_id: 'id-B', project_id: null }),
      expect.objectContaining({ title: '过去', start_at: '2020-01-01T00:00:00.000Z', reminder_lead_minutes: null, contact_id: null }),
    ])
    expect(ipc.callsOf('create_interaction').map((a) => a.input as Record<string, unknown>)).toEqual([
      expect.objectContaining({ summary: '旧', occurred_at: '2026-03-01T00:00:00.000Z', contact_id: 'id-L' }),
      expect.objectContaining({ summary: '新', contact_id: 'id-L' }),
    ])
    expect(ipc.callsOf('create_reminder').map((a) => a.input)).toEqual([
      { user_id: 'local-default', contact_id: 'id-B', event_id: null, trigger_at: '2030-01-01T00:00:00.000Z', kind: 'time' },
    ])
    expect(settings.filter((s) => s.key !== 'backup_last_import').map((s) => [s.key, s.value])).toEqual([
      ['reminder_sound', 'bell'],
      ['volume', '5'],
    ])
    const remembered = JSON.parse(settings.filter((s) => s.key === 'backup_last_import').pop()!.value)
    expect(remembered).toMatchObject({ exportedAt: data.exportedAt, done: 14, total: 14 })
    // Remembered before the first record: a cut-short import leaves its trace.
    const firstCreate = ipc.calls.findIndex((x) => x.cmd.startsWith('create_'))
    const firstMark = ipc.calls.findIndex((x) => x.cmd === 'upsert_setting' && x.args.key === 'backup_last_import')
    expect(firstMark).toBeGreaterThanOrEqual(0)
    expect(firstMark).toBeLessThan(firstCreate)
    expect(JSON.parse(ipc.calls[firstMark].args.value as string)).toMatchObject({ done: 0, total: 14 })

    // The same backup again: the warning, and declining creates nothing.
    confirm.mockReturnValue(false)
    const before = ipc.calls.length
    await user.upload(chooser, backupFile(data))
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(2))
    expect(confirm.mock.calls[1][0]).toMatch(/\n\n⚠️ 这份备份已于 \d{4}-\d{2}-\d{2} \d{2}:\d{2} 导入过，再次导入会重复创建全部记录。$/)
    await waitFor(() => expect(within(c).getByRole('button', { name: '导入备份' })).toBeEnabled())
    expect(ipc.calls.slice(before).filter((x) => x.cmd.startsWith('create_'))).toEqual([])

    // Another backup: the milder warning.
    await user.upload(chooser, backupFile({ ...EMPTY, exportedAt: '2026-12-05T00:00:00.000Z' }))
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(3))
    expect(confirm.mock.calls[2][0]).toMatch(/⚠️ 本机已于 .* 导入过备份，再次导入可能产生重复记录。$/)
  })

  it('shows the phase progress and keeps both buttons disabled while importing', async () => {
    const user = userEvent.setup()
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    open({
      create_tag: async (a: { input: { name: string } }) => {
        await gate
        return tag('t9', a.input.name)
      },
      upsert_setting: {},
    })
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const c = await card()
    await user.upload(within(c).getByLabelText('选择备份文件'), backupFile({ ...EMPTY, tags: [{ name: 'a' }, { name: 'b' }] }))
    expect(await within(c).findByRole('status')).toHaveTextContent('标签 0/2')
    expect(within(c).getByRole('button', { name: '导入中…' })).toBeDisabled()
    expect(within(c).getByRole('button', { name: '导出全部数据' })).toBeDisabled()
    release()
    await waitFor(() => expect(alert).toHaveBeenCalledWith('导入完成：成功 2 条记录。'))
    expect(within(c).queryByRole('status')).toBeNull()
    expect(within(c).getByRole('button', { name: '导入备份' })).toBeEnabled()
  })

  it('keeps the progress moving while a phase runs', async () => {
    const user = userEvent.setup()
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    open({
      create_tag: async (a: { input: { name: string } }) => {
        if (a.input.name === 'c') await gate
        return tag(`t-${a.input.name}`, a.input.name)
      },
      upsert_setting: {},
    })
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const c = await card()
    const names = ['a', 'b', 'c', 'd', 'e', 'f', 'g']
    await user.upload(within(c).getByLabelText('选择备份文件'), backupFile({ ...EMPTY, tags: names.map((name) => ({ name })) }))
    // Six of seven done while the seventh waits: the text catches up.
    expect(await within(c).findByText('标签 6/7')).toBeInTheDocument()
    release()
    await waitFor(() => expect(alert).toHaveBeenCalledWith('导入完成：成功 7 条记录。'))
    expect(within(c).queryByRole('status')).toBeNull()
  })

  it.each([
    ['an empty backup', EMPTY, '将导入 0 个联系人, 0 个标签, 0 个日程, 0 条互动, 0 个待办, 0 个提醒, 0 项设置。是否继续？', '导入完成：成功 0 条记录。'],
    ['a file without reminders', { ...EMPTY, reminders: undefined }, null, '文件格式不正确 — 必须包含 contacts / tags / events / interactions / actions / reminders 数组。'],
    ['a file that is not JSON', '{"contacts": [', null, /^导入失败：/],
  ])('%s', async (_name, data, question, message) => {
    const user = userEvent.setup()
    const { ipc } = open({ upsert_setting: {} })
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const c = await card()
    await user.upload(within(c).getByLabelText('选择备份文件'), backupFile(data))
    await waitFor(() => expect(alert).toHaveBeenCalledTimes(1))
    if (question) expect(confirm).toHaveBeenCalledWith(question)
    else expect(confirm).not.toHaveBeenCalled()
    if (typeof message === 'string') expect(alert).toHaveBeenCalledWith(message)
    else expect(alert.mock.calls[0][0]).toMatch(message)
    expect(ipc.calls.filter((x) => x.cmd.startsWith('create_'))).toEqual([])
    await waitFor(() => expect(within(c).getByRole('button', { name: '导入备份' })).toBeEnabled())
  })

  it('refuses a file larger than a backup can be before reading it, in a browser and in the shell', async () => {
    const user = userEvent.setup()
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const read = vi.spyOn(Blob.prototype, 'slice')
    const { ipc, unmount } = open({ upsert_setting: {} })
    let c = await card()
    const huge = backupFile(EMPTY)
    // Past the bound, though far below what a browser could read: 1.5 GB.
    Object.defineProperty(huge, 'size', { value: 1536 * 1024 * 1024 })
    await user.upload(within(c).getByLabelText('选择备份文件'), huge)
    await waitFor(() => expect(alert).toHaveBeenLastCalledWith('文件过大（超过 1 GB），无法作为备份导入。'))
    expect(read).not.toHaveBeenCalled()
    expect(ipc.calls.filter((x) => x.cmd.startsWith('create_'))).toEqual([])
    expect(within(c).getByRole('button', { name: '导入备份' })).toBeEnabled()
    unmount()

    // Inside the shell the backend measures the file before it reads it, and says so in the same words.
    openDesktop({ choose_backup_file: '/home/u/huge.json', open_backup_file: fail('文件过大（超过 1 GB），无法作为备份导入。') })
    c = await card()
    await user.click(within(c).getByRole('button', { name: '导入备份' }))
    await waitFor(() => expect(alert).toHaveBeenLastCalledWith('导入失败：文件过大（超过 1 GB），无法作为备份导入。'))
    expect(within(c).getByRole('button', { name: '导入备份' })).toBeEnabled()
  })

  it('a file over the old 50 MB bound is read in pieces and imported', async () => {
    const user = userEvent.setup()
    const { ipc } = open({ upsert_setting: {}, create_tag: (a: { input: { name: string } }) => tag('t-big', a.input.name) })
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const pieces = vi.spyOn(Blob.prototype, 'slice')
    const c = await card()
    // A four years' export: 61 MB, as the chooser reports it.
    const big = backupFile({ ...EMPTY, tags: [{ name: '大' }] })
    Object.defineProperty(big, 'size', { value: 61 * 1024 * 1024 })
    await user.upload(within(c).getByLabelText('选择备份文件'), big)
    await waitFor(() => expect(alert).toHaveBeenCalledWith('导入完成：成功 1 条记录。'))
    expect(pieces).toHaveBeenCalledTimes(Math.ceil(61 / 4))
    expect(ipc.callsOf('create_tag')).toHaveLength(1)
  })

  it('leaves a tag whose creation fails off its contacts and still creates them', async () => {
    const user = userEvent.setup()
    const { ipc } = open({
      create_tag: fail('UNIQUE constraint failed'),
      create_contact: (a: { input: { nickname: string } }) => contact(a.input.nickname),
      upsert_setting: {},
    })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const c = await card()
    await user.upload(
      within(c).getByLabelText('选择备份文件'),
      backupFile({ ...EMPTY, tags: [{ name: '坏' }], contacts: [{ nickname: '甲', tags: [{ name: '坏' }, { name: '朋友' }] }] }),
    )
    await waitFor(() => expect(alert).toHaveBeenCalledWith('导入完成：成功 1，失败 1。失败可能由重名或约束冲突导致，请查看控制台日志。'))
    expect((ipc.callsOf('create_contact')[0].input as { tag_ids: string[] }).tag_ids).toEqual(['t-friend'])
  })
})

describe('BackupRestorePanel inside the shell', () => {
  const opened = {
    import_id: 'imp-1',
    exported_at: '2026-12-01T00:00:00.000Z',
    counts: { contacts: 1000, tags: 5, events: 2, interactions: 3, actions: 4, reminders: 6, settings: 1 },
    skipped: 2,
  }

  it('exports through the backend, which asks where and writes the file', async () => {
    const user = userEvent.setup()
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const { ipc } = openDesktop({ export_backup: '/home/u/tandrel-export-2026-12-14.json' })
    const c = await card()
    // What the file holds, and what to do for the pictures it does not.
    expect(within(c).getByText(/^备份包含联系人、标签、日程（含参与人）、互动、待办、提醒、项目（含成员）、笔记（含关联）和设置；头像图片不在其中，换电脑时请整个复制数据文件夹。$/)).toBeInTheDocument()
    await user.click(within(c).getByRole('button', { name: '导出全部数据' }))
    await waitFor(() => expect(alert).toHaveBeenCalledWith('已导出到：/home/u/tandrel-export-2026-12-14.json'))
    expect(ipc.callsOf('export_backup')).toEqual([{ user_id: 'local-default' }])
    expect(ipc.callsOf('list_contacts')).toEqual([])
    expect(ipc.callsOf('save_backup_file')).toEqual([])
  })

  it.each([
    ['cancelled', null, null],
    ['failed', fail('磁盘已满：请腾出磁盘空间后再试'), '导出失败：磁盘已满：请腾出磁盘空间后再试'],
  ])('an export %s', async (_name, answer, message) => {
    const user = userEvent.setup()
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const { ipc } = openDesktop({ export_backup: answer })
    const c = await card()
    await user.click(within(c).getByRole('button', { name: '导出全部数据' }))
    await waitFor(() => expect(ipc.callsOf('export_backup')).toHaveLength(1))
    await waitFor(() => expect(within(c).getByRole('button', { name: '导出全部数据' })).toBeEnabled())
    if (message === null) expect(alert).not.toHaveBeenCalled()
    else expect(alert).toHaveBeenCalledWith(message)
  })

  it('hands the chosen path to the backend, asks with its counts, shows its reading and its progress and its outcome', async () => {
    const user = userEvent.setup()
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    let read!: () => void
    const reading = new Promise<void>((r) => (read = r))
    const { ipc } = openDesktop({
      choose_backup_file: '/home/u/tandrel-export-2026-12-01.json',
      open_backup_file: async () => {
        await reading
        return opened
      },
      run_backup_import: async () => {
        await gate
        return { total: 1021, failed: 2, skipped: 2 }
      },
      list_settings: [
        {
          id: '1',
          user_id: 'local-default',
          key: 'backup_last_import',
          value: JSON.stringify({ exportedAt: opened.exported_at, importedAt: '2026-12-10T00:00:00.000Z', done: 300, total: 1021 }),
        },
      ],
    })
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const c = await card()
    // Inside the shell the page has no file chooser of its own: the open dialog names the file.
    expect(within(c).queryByLabelText('选择备份文件')).toBeNull()
    await user.click(within(c).getByRole('button', { name: '导入备份' }))
    await waitFor(() =>
      expect(ipc.callsOf('open_backup_file')).toEqual([{ user_id: 'local-default', path: '/home/u/tandrel-export-2026-12-01.json' }]),
    )
    expect(ipc.callsOf('choose_backup_file')).toHaveLength(1)
    // The backend reads and parses it, in megabytes.
    act(() => ipc.emit('tandrel:backup-import-progress', { name: '读取文件', done: 0, total: 61, unit: 'MB' }))
    expect(within(c).getByRole('status')).toHaveTextContent('读取文件 0/61 MB')
    act(() => ipc.emit('tandrel:backup-import-progress', { name: '解析文件', done: 61, total: 61, unit: 'MB' }))
    expect(within(c).getByRole('status')).toHaveTextContent('解析文件（61 MB）…')
    expect(within(c).getByRole('button', { name: '导入中…' })).toBeDisabled()
    read()
    await waitFor(() => expect(ipc.callsOf('run_backup_import')).toEqual([{ import_id: 'imp-1' }]))
    expect(confirm.mock.calls[0][0]).toMatch(
      /^将导入 1000 个联系人, 5 个标签, 2 个日程, 3 条互动, 4 个待办, 6 个提醒, 1 项设置。是否继续？\n\n⚠️ 这份备份已于 \d{4}-\d{2}-\d{2} \d{2}:\d{2} 导入过（未完成，已导入 300\/1021 条），再次导入会补全其余记录，已导入的不会重复。$/,
    )
    // A phase shows at once.
    act(() => ipc.emit('tandrel:backup-import-progress', { name: '联系人', done: 0, total: 1000 }))
    expect(within(c).getByRole('status')).toHaveTextContent('联系人 0/1000')
    act(() => ipc.emit('tandrel:backup-import-progress', { name: '联系人', done: 400, total: 1000 }))
    expect(await within(c).findByText('联系人 400/1000')).toBeInTheDocument()
    expect(within(c).getByRole('button', { name: '导入中…' })).toBeDisabled()
    release()
    await waitFor(() =>
      expect(alert).toHaveBeenCalledWith(
        '导入完成：成功 1019，失败 2。失败可能由重名或约束冲突导致，请查看控制台日志。已跳过 2 条自动生成或已提醒过的提醒。',
      ),
    )
    expect(within(c).queryByRole('status')).toBeNull()
    expect(ipc.calls.filter((x) => x.cmd.startsWith('create_'))).toEqual([])
    expect(ipc.unlistened).toContain('tandrel:backup-import-progress')
  })

  it('a cancelled open dialog reads nothing', async () => {
    const user = userEvent.setup()
    const { ipc } = openDesktop({ choose_backup_file: null })
    const c = await card()
    await user.click(within(c).getByRole('button', { name: '导入备份' }))
    await waitFor(() => expect(ipc.callsOf('choose_backup_file')).toHaveLength(1))
    await waitFor(() => expect(within(c).getByRole('button', { name: '导入备份' })).toBeEnabled())
    expect(ipc.callsOf('open_backup_file')).toEqual([])
  })

  it('the start after an import cut short says so: a toast once, and the card while it stands', async () => {
    const notice = { done: 200, total: 454, imported_at: '2026-12-14T01:02:03.000Z', announce: true }
    const { ipc } = openDesktop({ backup_import_notice: notice })
    const c = await card()
    expect(await within(c).findByText('⚠️ 上次导入未完成：已导入 200/454 条')).toBeInTheDocument()
    expect(await screen.findByRole('status', { name: '上次导入未完成：已导入 200/454 条' })).toBeInTheDocument()
    // Asked once for the toast and the card together.
    expect(ipc.callsOf('backup_import_notice')).toEqual([{ user_id: 'local-default' }])
  })

  it('an import run again links the records of contacts that are there, and says so', async () => {
    const user = userEvent.setup()
    openDesktop({
      choose_backup_file: '/home/u/b.json',
      open_backup_file: opened,
      run_backup_import: { total: 1021, failed: 0, skipped: 2, linked: 3 },
    })
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const c = await card()
    await user.click(within(c).getByRole('button', { name: '导入备份' }))
    await waitFor(() =>
      expect(alert).toHaveBeenCalledWith(
        '导入完成：成功 1021 条记录。3 个联系人已存在（邮箱相同），其记录已关联到现有联系人。已跳过 2 条自动生成或已提醒过的提醒。',
      ),
    )
  })

  it.each<[string, unknown, boolean, string | null, string[]]>([
    ['declined: the held file is dropped', opened, false, null, ['close_backup_import']],
    ['not a backup', { bad_file: true }, true, BAD_FILE, []],
    ['not JSON', fail('备份文件不是有效的 JSON'), true, '导入失败：备份文件不是有效的 JSON', []],
  ])('%s', async (_name, answer, confirmed, message, after) => {
    const user = userEvent.setup()
    const { ipc } = openDesktop({ choose_backup_file: '/home/u/b.json', open_backup_file: answer, close_backup_import: null })
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(confirmed)
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const c = await card()
    await user.click(within(c).getByRole('button', { name: '导入备份' }))
    await waitFor(() => expect(within(c).getByRole('button', { name: '导入备份' })).toBeEnabled())
    await waitFor(() => expect(ipc.calls.some((x) => after.includes(x.cmd)) || after.length === 0).toBe(true))
    if (message) expect(alert).toHaveBeenCalledWith(message)
    else expect(alert).not.toHaveBeenCalled()
    if (!('bad_file' in (answer as object)) && message === null) expect(confirm).toHaveBeenCalledTimes(1)
    expect(ipc.callsOf('run_backup_import')).toEqual([])
    for (const cmd of after) expect(ipc.callsOf(cmd)).toEqual([{ import_id: 'imp-1' }])
  })
})
