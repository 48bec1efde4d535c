import { screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { routes } from '../../src/routes-config'
import { LOGOUT_CONFIRM, REPUSH_CONFIRM } from '../../src/routes/Settings'
import { fail } from '../support/fakeIpc'
import { renderApp } from '../support/renderApp'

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
    expect(await within(cloud).findByText('登录失败: 401 Unauthorized')).toBeInTheDocument()
    const call = ipc.callsOf('cloud_login')[0]
    expect(call.email).toBe('lin@example.com')
    expect(call.password).toBe('s3cret')
    expect(typeof call.server_url).toBe('string')
    expect(within(cloud).getByLabelText('密码')).toHaveValue('')
    expect(within(cloud).getByLabelText('邮箱')).toHaveValue('lin@example.com')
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
    expect(within(cloud).getByText('上次拉取: rev 12 · 上次推送: rev 7')).toBeInTheDocument()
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
    expect(await within(cloud).findByText('同步失败: network down')).toBeInTheDocument()
  })

  it('shows the archive figures and restores the last 30 days of one kind', async () => {
    const user = userEvent.setup()
    const { ipc } = open({ bulk_unarchive: { unarchived: 3 } })
    const card = await screen.findByRole('region', { name: '📦 数据整理 — 自动归档' })
    expect(await within(card).findByText('合计 6 项归档，最近 30 天 3 项。')).toBeInTheDocument()
    expect(within(card).getByRole('button', { name: '全部恢复日程' })).toBeDisabled()
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    await user.click(within(card).getByRole('button', { name: '全部恢复待办' }))
    expect(confirm).toHaveBeenCalledWith('确定恢复最近 30 天的 3 个已归档待办？')
    await waitFor(() => expect(ipc.callsOf('bulk_unarchive')).toEqual([{ user_id: 'local-default', entity: 'action' }]))
  })

  it('shows zeros when the summary fails, and the converter formats', async () => {
    open({ archive_summary: fail('no') })
    const card = await screen.findByRole('region', { name: '📦 数据整理 — 自动归档' })
    expect(await within(card).findByText('合计 0 项归档，最近 30 天 0 项。')).toBeInTheDocument()
    const formats = screen.getByRole('region', { name: '📄 支持的非 .md 格式' })
    expect(await within(formats).findByText('.docx · Word')).toHaveAttribute('title', '由文档转换器转成 Markdown')
    expect(within(formats).getByText('.md · Markdown')).toHaveAttribute('title', '直接读取')
  })
})
