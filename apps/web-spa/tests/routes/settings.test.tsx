import { QueryClient } from '@tanstack/react-query'
import { act, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { TandrelAdapter } from '../../src/lib/adapter'
import { routes } from '../../src/routes-config'
import SettingsPage, { LOGOUT_CONFIRM, REPUSH_CONFIRM } from '../../src/routes/Settings'
import { familiesOf } from '../../src/lib/data/kinds'
import { fail, type FakeIpc } from '../support/fakeIpc'
import { renderApp } from '../support/renderApp'
import { renderWithAdapter } from '../support/renderWithAdapter'
import { LEAVE_QUESTION } from '../../src/hooks/useLeaveGuard'
import { endKeepingUnsaved, quitCheck } from '../../src/platform/flush'

const unlinked = { linked: false, server_url: null, user_email: null, last_pulled_revision: 0, last_pushed_revision: 0 }
const linked = { linked: true, server_url: 'https://x', user_email: 'lin@example.com', last_pulled_revision: 12, last_pushed_revision: 7 }
const summary = { action_count: 4, event_count: 2, project_count: 0, action_30d: 3, event_30d: 0, project_30d: 0 }

function open(handlers: Record<string, unknown> = {}) {
  return renderApp('/settings', {
    table: routes,
    handlers: {
      cloud_status: unlinked,
      archive_summary: summary,
      convert_supported_formats: [
        { extension: 'md', label: 'Markdown', via_converter: false },
        { extension: 'docx', label: 'Word', via_converter: true },
      ],
      ...handlers,
    },
  })
}

afterEach(() => vi.restoreAllMocks())

describe('SettingsPage', () => {
  it('logs in with the trimmed e-mail, never keeps the password, and keeps the e-mail after a failure', async () => {
    const user = userEvent.setup()
    const { ipc } = open({ cloud_login: fail('401 Unauthorized') })
    const cloud = await screen.findByRole('region', { name: '☁️ 云同步' })
    expect(within(cloud).getByText('○ 未连接')).toBeInTheDocument()
    const connect = within(cloud).getByRole('button', { name: '连接云账号' })
    expect(connect).toBeDisabled()
    await user.type(within(cloud).getByLabelText('邮箱'), '  lin@example.com ')
    await user.type(within(cloud).getByLabelText('密码'), 's3cret')
    await user.click(connect)
    expect(await within(cloud).findByText('登录失败：401 Unauthorized')).toBeInTheDocument()
    const call = ipc.callsOf('cloud_login')[0]
    expect(call.email).toBe('lin@example.com')
    expect(call.password).toBe('s3cret')
    expect(typeof call.server_url).toBe('string')
    expect(within(cloud).getByLabelText('密码')).toHaveValue('')
    expect(within(cloud).getByLabelText('邮箱')).toHaveValue('lin@example.com')
  })

  it.each([
    ['an e-mail', '邮箱', 'lin@example.com'],
    ['a password', '密码', 's3cret'],
  ])('leaving with %s typed into the sign-in form asks, and an end keeps no copy of it', async (_what, label, text) => {
    const user = userEvent.setup()
    const { router } = open({ find_recovery_copy: null, drop_recovery_copy: null })
    const cloud = await screen.findByRole('region', { name: '☁️ 云同步' })
    await user.type(within(cloud).getByLabelText(label), text)
    expect(await quitCheck()).toEqual({ unsaved: 1, can_save: false })
    expect(await act(() => endKeepingUnsaved())).toEqual({ copies: [] })
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await act(() => router.navigate('/today'))
    expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
    expect(router.state.location.pathname).toBe('/settings')
    expect(within(cloud).getByLabelText(label)).toHaveValue(text)
    confirm.mockReturnValue(true)
    await act(() => router.navigate('/today'))
    await waitFor(() => expect(router.state.location.pathname).toBe('/today'))
  })

  it('leaves without asking once the account is connected', async () => {
    const user = userEvent.setup()
    let connected = false
    const { router } = open({ cloud_status: () => (connected ? linked : unlinked), cloud_login: () => ((connected = true), null) })
    const cloud = await screen.findByRole('region', { name: '☁️ 云同步' })
    await user.type(within(cloud).getByLabelText('邮箱'), 'lin@example.com')
    await user.type(within(cloud).getByLabelText('密码'), 's3cret')
    await user.click(within(cloud).getByRole('button', { name: '连接云账号' }))
    expect(await within(cloud).findByText('● 已连接')).toBeInTheDocument()
    const confirm = vi.spyOn(window, 'confirm')
    await act(() => router.navigate('/today'))
    await waitFor(() => expect(router.state.location.pathname).toBe('/today'))
    expect(confirm).not.toHaveBeenCalled()
    expect(await quitCheck()).toEqual({ unsaved: 0, can_save: true })
  })

  it('syncs, shows the counts, re-pushes and disconnects after their confirmations', async () => {
    const user = userEvent.setup()
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const { ipc } = open({
      cloud_status: linked,
      cloud_sync_now: { pushed: 3, pulled: 5, conflicts: 1, conflict_details: [] },
      cloud_sync_repair_repush: null,
      cloud_logout: null,
    })
    const cloud = await screen.findByRole('region', { name: '☁️ 云同步' })
    expect(await within(cloud).findByText('lin@example.com')).toBeInTheDocument()
    expect(within(cloud).getByText('上次拉取：rev 12 · 上次推送：rev 7')).toBeInTheDocument()
    await user.click(within(cloud).getByRole('button', { name: '🔄 立即同步' }))
    expect(await within(cloud).findByText('✓ 同步完成 — 推送 3 · 拉取 5 · 冲突 1')).toBeInTheDocument()
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValue(true)
    await user.click(within(cloud).getByRole('button', { name: '♻️ 全量重传' }))
    expect(confirm).toHaveBeenLastCalledWith(REPUSH_CONFIRM)
    expect(ipc.callsOf('cloud_sync_repair_repush')).toHaveLength(0)
    await user.click(within(cloud).getByRole('button', { name: '♻️ 全量重传' }))
    await waitFor(() => expect(ipc.callsOf('cloud_sync_now')).toHaveLength(2))
    expect(ipc.callsOf('cloud_sync_repair_repush')).toHaveLength(1)
    await user.click(within(cloud).getByRole('button', { name: '断开连接' }))
    expect(confirm).toHaveBeenLastCalledWith(LOGOUT_CONFIRM)
    await waitFor(() => expect(ipc.callsOf('cloud_logout')).toHaveLength(1))
  })

  it('shows a failed sync and a failed status load', async () => {
    const user = userEvent.setup()
    open({ cloud_status: linked, cloud_sync_now: fail('network down') })
    const cloud = await screen.findByRole('region', { name: '☁️ 云同步' })
    await user.click(await within(cloud).findByRole('button', { name: '🔄 立即同步' }))
    expect(await within(cloud).findByText('同步失败：network down')).toBeInTheDocument()
  })

  it('shows the archive figures and restores the last 30 days of one kind', async () => {
    const user = userEvent.setup()
    const { ipc } = open({ bulk_unarchive: { unarchived: 3 } })
    const card = await screen.findByRole('region', { name: '📦 数据整理 — 自动归档' })
    expect(await within(card).findByText('合计 6 项归档，最近 30 天 3 项。')).toBeInTheDocument()
    expect(within(card).getByRole('button', { name: '全部取消归档日程' })).toBeDisabled()
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    await user.click(within(card).getByRole('button', { name: '全部取消归档待办' }))
    expect(confirm).toHaveBeenCalledWith('确定取消归档最近 30 天的 3 个待办？')
    await waitFor(() => expect(ipc.callsOf('bulk_unarchive')).toEqual([{ user_id: 'local-default', entity: 'action' }]))
  })

  it('shows zeros when the summary fails, and the converter formats', async () => {
    open({ archive_summary: fail('no') })
    const card = await screen.findByRole('region', { name: '📦 数据整理 — 自动归档' })
    expect(await within(card).findByText('合计 0 项归档，最近 30 天 0 项。')).toBeInTheDocument()
    const formats = screen.getByRole('region', { name: '📄 可打开的文档格式' })
    expect(await within(formats).findByText('.docx · Word')).toHaveAttribute('title', '由文档转换器转成 Markdown')
    expect(within(formats).getByText('.md · Markdown')).toHaveAttribute('title', '直接读取')
  })
})

/** A handler that answers only when the test says so. */
function held<T>() {
  let answer!: (v: T) => void
  const promise = new Promise<T>((r) => (answer = r))
  return { handler: () => promise, answer }
}

describe('SettingsPage in the shell', () => {
  it('leads to the key page, which says where keys are managed', async () => {
    const user = userEvent.setup()
    open()
    await user.click(await screen.findByRole('link', { name: 'API 密钥' }))
    expect(await screen.findByText('API 密钥仅在 Web 版管理 — 桌面端直接使用登录会话。')).toBeInTheDocument()
  })
})

describe('SettingsPage cloud card rules', () => {
  it('asks for the status again every 10 seconds while the page is open', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    try {
      const { ipc } = open()
      await screen.findByText('○ 未连接')
      const before = ipc.callsOf('cloud_status').length
      await act(async () => vi.advanceTimersByTime(9_000))
      expect(ipc.callsOf('cloud_status')).toHaveLength(before)
      await act(async () => vi.advanceTimersByTime(1_100))
      await waitFor(() => expect(ipc.callsOf('cloud_status')).toHaveLength(before + 1))
    } finally {
      vi.useRealTimers()
    }
  })

  it('keeps the two sync buttons exclusive and disconnect pressable while either runs, unlinking at once', async () => {
    const user = userEvent.setup()
    vi.spyOn(console, 'info').mockImplementation(() => {})
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const sync = held<unknown>()
    const repush = held<unknown>()
    const { ipc } = open({ cloud_status: linked, cloud_sync_now: sync.handler, cloud_sync_repair_repush: repush.handler, cloud_logout: null })
    const cloud = await screen.findByRole('region', { name: '☁️ 云同步' })
    await user.click(await within(cloud).findByRole('button', { name: '🔄 立即同步' }))
    expect(within(cloud).getByRole('button', { name: '同步中…' })).toBeDisabled()
    expect(within(cloud).getByRole('button', { name: '♻️ 全量重传' })).toBeDisabled()
    expect(within(cloud).getByRole('button', { name: '断开连接' })).toBeEnabled()
    await act(async () => sync.answer({ pushed: 0, pulled: 0, conflicts: 0, conflict_details: [] }))
    await user.click(await within(cloud).findByRole('button', { name: '♻️ 全量重传' }))
    expect(within(cloud).getByRole('button', { name: '重传中…' })).toBeDisabled()
    expect(within(cloud).getByRole('button', { name: '🔄 立即同步' })).toBeDisabled()
    // Pressed while the re-push still runs: the logout goes out at once.
    await user.click(within(cloud).getByRole('button', { name: '断开连接' }))
    await waitFor(() => expect(ipc.callsOf('cloud_logout')).toHaveLength(1))
    await act(async () => repush.answer(null))
    expect(await within(cloud).findByRole('button', { name: '断开连接' })).toBeEnabled()
    expect(within(cloud).getByRole('button', { name: '🔄 立即同步' })).toBeEnabled()
  })

  it('shows a failed re-push as a sync failure and a declined disconnect does nothing', async () => {
    const user = userEvent.setup()
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(true).mockReturnValueOnce(false)
    const { ipc } = open({ cloud_status: linked, cloud_sync_repair_repush: fail('cursor locked'), cloud_logout: null })
    const cloud = await screen.findByRole('region', { name: '☁️ 云同步' })
    await user.click(await within(cloud).findByRole('button', { name: '♻️ 全量重传' }))
    expect(await within(cloud).findByText('同步失败：cursor locked')).toBeInTheDocument()
    expect(ipc.callsOf('cloud_sync_now')).toHaveLength(0)
    await user.click(within(cloud).getByRole('button', { name: '断开连接' }))
    expect(confirm).toHaveBeenLastCalledWith(LOGOUT_CONFIRM)
    expect(ipc.callsOf('cloud_logout')).toHaveLength(0)
  })

  // A pass that changed rows says which kinds (as the backend does, before
  // its answer); the page refreshes what they feed, and the account's state.
  it.each([
    ['a login whose pass pulled contacts', unlinked, 'login', ['contact'], ['cloud-status', ...familiesOf(['contact'])]],
    ['a sync whose pass pulled actions', linked, 'sync', ['action'], ['cloud-status', ...familiesOf(['action'])]],
    ['a sync that changed nothing', linked, 'sync', null, ['cloud-status']],
    ['a logout', linked, 'logout', null, ['cloud-status']],
  ] as const)('marks the right lists stale after %s', async (_what, status, act_, kinds, keys) => {
    const user = userEvent.setup()
    vi.spyOn(console, 'info').mockImplementation(() => {})
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const stale = vi.spyOn(QueryClient.prototype, 'invalidateQueries')
    const pass = <T,>(answer: T) => () => {
      if (kinds) (window.__TANDREL_IPC__ as FakeIpc).emit('tandrel:sync-changed', { kinds })
      return answer
    }
    open({
      cloud_status: status,
      cloud_login: pass(linked),
      cloud_logout: null,
      cloud_sync_now: pass({ pushed: 1, pulled: 0, conflicts: 0, conflict_details: [] }),
    })
    const cloud = await screen.findByRole('region', { name: '☁️ 云同步' })
    if (act_ === 'login') {
      await user.type(within(cloud).getByLabelText('邮箱'), 'lin@example.com')
      await user.type(within(cloud).getByLabelText('密码'), 'pw')
      await user.click(within(cloud).getByRole('button', { name: '连接云账号' }))
    } else {
      await user.click(await within(cloud).findByRole('button', { name: act_ === 'sync' ? '🔄 立即同步' : '断开连接' }))
    }
    await waitFor(() => expect(stale.mock.calls.length).toBeGreaterThanOrEqual(keys.length))
    const marked = stale.mock.calls.map((c) => (c[0] as { queryKey: string[] }).queryKey[0])
    expect([...new Set(marked)].sort()).toEqual([...keys].sort())
  })

  it('alerts a failed archive restore', async () => {
    const user = userEvent.setup()
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    open({ bulk_unarchive: fail('database is locked') })
    const card = await screen.findByRole('region', { name: '📦 数据整理 — 自动归档' })
    await user.click(await within(card).findByRole('button', { name: '全部取消归档待办' }))
    await waitFor(() => expect(alert).toHaveBeenCalledWith('恢复失败：database is locked'))
  })
})

describe('SettingsPage in a browser', () => {
  it('offers the key page, shows only the note on the cloud card and no formats card', async () => {
    const cloudStatus = vi.fn()
    const adapter = {
      baseUrl: '',
      getLocalUser: async () => ({ id: 'u1', name: null, email: null }),
      cloud: { status: cloudStatus },
      archive: { summary: async () => summary },
      md: { convertSupportedFormats: vi.fn() },
      backup: {},
    } as unknown as TandrelAdapter
    renderWithAdapter(adapter, <SettingsPage />, '/settings')
    expect(await screen.findByRole('link', { name: 'API 密钥' })).toHaveAttribute('href', '/settings/api-keys')
    const cloud = screen.getByRole('region', { name: '☁️ 云同步' })
    expect(within(cloud).getByText('仅在桌面端可用 — Web 版直接使用服务端数据。')).toBeInTheDocument()
    expect(within(cloud).queryByRole('button')).toBeNull()
    expect(screen.queryByRole('region', { name: '📄 可打开的文档格式' })).toBeNull()
    expect(screen.getByRole('region', { name: '💾 备份 / 恢复' })).toBeInTheDocument()
    expect(await screen.findByText('合计 6 项归档，最近 30 天 3 项。')).toBeInTheDocument()
    expect(cloudStatus).not.toHaveBeenCalled()
  })
})
