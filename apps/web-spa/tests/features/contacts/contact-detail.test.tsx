import { act, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { routes } from '../../../src/routes-config'
import { DELETE_CONTACT_CONFIRM } from '../../../src/features/contacts/ContactDetail'
import { contact, fail, tag } from '../../support/fakeIpc'
import { action, event } from '../../support/records'
import { renderApp } from '../../support/renderApp'

type Args = Record<string, unknown>

const zhang = contact('c1', {
  nickname: '张三',
  importance: 'normal',
  company: 'Acme',
  email: 'z@example.com',
  tags: [tag('t1', '同事', '#3b82f6')],
  keep_in_touch_cadence_days: null,
})

function open(path: string, handlers: Record<string, unknown> = {}) {
  return renderApp(path, {
    table: routes,
    handlers: {
      get_contact: zhang,
      list_events: [event('e1', { title: '拜访', start_at: '2026-05-01T02:00:00.000Z' })],
      list_actions: [action('a1', { title: '寄合同', status: 'done' })],
      list_interactions: [],
      list_note_backlinks: [],
      ...handlers,
    },
  })
}

afterEach(() => vi.restoreAllMocks())

describe('ContactDetail', () => {
  it('shows the header, basics and sections with their exact list arguments', async () => {
    const { ipc } = open('/contacts/c1?from=/today')
    expect(await screen.findByRole('heading', { name: /张三/ })).toHaveTextContent('张三普通')
    expect(screen.getByRole('link', { name: '同事' })).toHaveAttribute('href', '/tags/t1')
    expect(screen.getByRole('link', { name: '← 返回' })).toHaveAttribute('href', '/today')
    expect(screen.getByRole('link', { name: '编辑' })).toHaveAttribute('href', '/contacts/c1/edit?from=%2Ftoday')
    const basics = screen.getByRole('region', { name: '基本信息' })
    expect(within(basics).getByText('z@example.com')).toBeInTheDocument()
    expect(within(basics).queryByText('电话')).toBeNull()
    expect(await screen.findByRole('link', { name: /拜访/ })).toHaveAttribute('href', '/events/e1?from=%2Fcontacts%2Fc1')
    expect(screen.getByText('寄合同')).toHaveStyle({ textDecoration: 'line-through' })
    expect(within(screen.getByRole('region', { name: '待办' })).getByText('已完成')).toBeInTheDocument()
    expect(screen.getByText('还没有互动记录')).toBeInTheDocument()
    // 20 shown, and one more asked for to know whether more follow.
    expect(ipc.callsOf('list_events')).toEqual([{ user_id: 'local-default', contact_id: 'c1', archived: 'all', order: 'newest', limit: 21 }])
    expect(ipc.callsOf('list_interactions')).toEqual([{ user_id: 'local-default', contact_id: 'c1', limit: 21 }])
    expect(screen.queryByRole('button', { name: '加载更多' })).toBeNull()
  })

  it('shows each action status in words, never its stored key', async () => {
    open('/contacts/c1', {
      list_actions: [action('a1', { title: '打电话', status: 'open' }), action('a2', { title: '寄样品', status: 'cancelled' })],
    })
    const actions = await screen.findByRole('region', { name: '待办' })
    await within(actions).findByText('打电话')
    expect(within(actions).getByText('进行中')).toBeInTheDocument()
    expect(within(actions).getByText('已取消')).toBeInTheDocument()
    expect(within(actions).queryByText(/^(open|cancelled)$/)).toBeNull()
  })

  it('lists 20 interactions, events and actions at a time with 加载更多, dates of other years with the year', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-12-14T12:00:00.000Z') })
    const user = userEvent.setup()
    // 45 interactions, newest first: the last 20 of them a year back.
    const talks = Array.from({ length: 45 }, (_, i) => ({
      id: `i${i}`,
      user_id: 'local-default',
      contact_id: 'c1',
      occurred_at: new Date(Date.UTC(i < 25 ? 2026 : 2025, 5, 28 - (i % 25), 12)).toISOString(),
      summary: `聊天 ${i}`,
      source: 'manual',
      channel: null,
    }))
    const meetings = Array.from({ length: 23 }, (_, i) => event(`e${i}`, { title: `会面 ${i}`, start_at: new Date(Date.UTC(2025, 0, 1 + i, 12)).toISOString() }))
    const { ipc } = open('/contacts/c1', {
      list_interactions: ({ limit }: Args) => talks.slice(0, limit as number),
      list_events: ({ limit }: Args) => meetings.slice(0, limit as number),
      list_actions: [action('a1', { title: '寄合同' })],
    })
    const section = await screen.findByRole('region', { name: '互动' })
    const rows = () => within(section).getAllByRole('link')
    await waitFor(() => expect(rows()).toHaveLength(20))
    expect(rows()[0]).toHaveTextContent(/^💬6\/28 \d\d:\d\d聊天 0/)
    await user.click(within(section).getByRole('button', { name: '加载更多' }))
    await waitFor(() => expect(rows()).toHaveLength(40))
    // An interaction of last year carries its year.
    expect(rows()[30]).toHaveTextContent(/^💬2025\/6\/23 \d\d:\d\d聊天 30/)
    await user.click(within(section).getByRole('button', { name: '加载更多' }))
    await waitFor(() => expect(rows()).toHaveLength(45))
    expect(within(section).queryByRole('button', { name: '加载更多' })).toBeNull()
    expect(ipc.callsOf('list_interactions').map((c) => c.limit)).toEqual([21, 41, 61])

    const events = screen.getByRole('region', { name: '相关日程' })
    expect(within(events).getAllByRole('link', { name: /会面/ })).toHaveLength(20)
    expect(within(events).getByRole('link', { name: /会面 0/ })).toHaveTextContent('2025/1/1')
    await user.click(within(events).getByRole('button', { name: '加载更多' }))
    await waitFor(() => expect(within(events).getAllByRole('link', { name: /会面/ })).toHaveLength(23))
    expect(within(screen.getByRole('region', { name: '待办' })).queryByRole('button', { name: '加载更多' })).toBeNull()
    vi.useRealTimers()
  })

  it('shows the contact\'s past (archived) events among its events, dimmed and marked', async () => {
    open('/contacts/c1', {
      list_events: [
        event('soon', { title: '下周饭局', start_at: '2026-12-20T04:00:00.000Z' }),
        event('met', { title: '上次见面', start_at: '2026-03-01T04:00:00.000Z', archived_at: '2026-03-03T00:00:00.000Z' }),
      ],
    })
    const section = await screen.findByRole('region', { name: '相关日程' })
    const rows = await within(section).findAllByRole('link', { name: /下周饭局|上次见面/ })
    expect(rows.map((r) => r.textContent)).toEqual([expect.stringMatching(/^📅下周饭局/), expect.stringMatching(/^📦上次见面/)])
    expect(rows[1]).toHaveClass('search-row--archived')
    expect(rows[1]).toHaveAttribute('title', '已归档')
    expect(rows[0]).not.toHaveClass('search-row--archived')
    expect(within(section).queryByText('没有相关日程')).toBeNull()
  })

  it('logs an interaction trimmed with a UTC time, empties the form only on success', async () => {
    const user = userEvent.setup()
    let fails = true
    const { ipc } = open('/contacts/c1', {
      create_interaction: ({ input }: Args) => (fails ? fail('database is locked') : { ...(input as Args), id: 'i1' }),
    })
    const text = await screen.findByRole('textbox', { name: '互动内容' })
    const record = screen.getByRole('button', { name: '记录' })
    expect(record).toBeDisabled()
    await user.selectOptions(screen.getByRole('combobox', { name: '渠道' }), '电话')
    await user.type(text, '  聊了合同  ')
    await user.click(record)
    expect(await screen.findByText('保存失败：database is locked')).toBeInTheDocument()
    expect(text).toHaveValue('  聊了合同  ')
    fails = false
    await user.click(record)
    await waitFor(() => expect(text).toHaveValue(''))
    const sent = ipc.callsOf('create_interaction')[1].input as Args
    expect(sent).toMatchObject({ user_id: 'local-default', contact_id: 'c1', channel: '电话', summary: '聊了合同' })
    expect(sent.occurred_at).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/)
    // The contact is read again: its last interaction moved.
    await waitFor(() => expect(ipc.callsOf('get_contact').length).toBeGreaterThan(1))
  })

  it('sends 0 for the default cadence and says when saving it fails', async () => {
    const user = userEvent.setup()
    const { ipc } = open('/contacts/c1', {
      get_contact: { ...zhang, keep_in_touch_cadence_days: 14 },
      update_contact: fail('database is locked'),
    })
    await user.click(await screen.findByTitle('调整保持联系周期'))
    const menu = await screen.findByRole('menu', { name: '保持联系周期' })
    await user.click(within(menu).getByRole('menuitemradio', { name: /使用默认|不提醒/ }))
    await waitFor(() => expect(ipc.callsOf('update_contact')).toHaveLength(1))
    expect(ipc.callsOf('update_contact')[0]).toEqual({ input: { id: 'c1', keep_in_touch_cadence_days: 0 } })
    expect(await screen.findByText('保存失败')).toBeInTheDocument()
  })

  it('deletes after the confirmation and returns to a safe from; failures stay on the page', async () => {
    const user = userEvent.setup()
    const first = open('/contacts/c1?from=//evil.example', { delete_contact: fail('disk full') })
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    await user.click(await screen.findByRole('button', { name: '删除' }))
    expect(confirm).toHaveBeenCalledWith(DELETE_CONTACT_CONFIRM)
    expect(await screen.findByRole('alert')).toHaveTextContent('删除失败：disk full')
    first.unmount()
    const { router } = open('/contacts/c1?from=//evil.example', { delete_contact: null })
    await user.click(await screen.findByRole('button', { name: '删除' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/contacts'))
  })

  it('leaves a user who opened another page while the deletion ran where they are', async () => {
    const user = userEvent.setup()
    let finish = () => {}
    const { router, ipc } = open('/contacts/c1?from=/contacts', {
      delete_contact: () => new Promise<null>((r) => (finish = () => r(null))),
    })
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    await user.click(await screen.findByRole('button', { name: '删除' }))
    await waitFor(() => expect(ipc.callsOf('delete_contact')).toHaveLength(1))
    await act(() => router.navigate('/today'))
    await act(async () => {
      finish()
      await new Promise((r) => setTimeout(r, 50))
    })
    expect(router.state.location.pathname).toBe('/today')
  })

  it('shows only the failure when the contact cannot be loaded, and no sections on the graph tab', async () => {
    const failed = open('/contacts/c1', { get_contact: fail('Query returned no rows') })
    expect(await screen.findByRole('heading', { name: '联系人不存在或已被删除' })).toBeInTheDocument()
    expect(screen.queryByText(/Query returned no rows/)).toBeNull()
    failed.unmount()
    open('/contacts/c1?tab=graph', { entity_graph: { center: { id: 'c1', entity_type: 'contact', label: '张三' }, nodes: [], edges: [] } })
    expect(await screen.findByRole('heading', { name: /张三/ })).toBeInTheDocument()
    expect(screen.queryByRole('region', { name: '保持联系' })).toBeNull()
  })

  it('shows what a sync pass pulled while it is open: the contact, its interactions and its notes', async () => {
    let nickname = '张三'
    let talks: unknown[] = []
    let backlinks: unknown[] = []
    const { ipc } = open('/contacts/c1', {
      get_contact: () => ({ ...zhang, nickname }),
      list_interactions: () => talks,
      list_note_backlinks: () => backlinks,
    })
    expect(await screen.findByRole('heading', { name: /张三/ })).toHaveTextContent('张三普通')
    expect(await screen.findByText('还没有互动记录')).toBeInTheDocument()
    expect(await screen.findByText('暂无笔记引用 — 点击上方按钮快速创建一条')).toBeInTheDocument()
    // A background pass pulls a new name, an interaction and a linked note, then says so.
    nickname = '张三丰'
    talks = [{ id: 'i1', user_id: 'local-default', contact_id: 'c1', occurred_at: '2026-05-02T02:00:00.000Z', summary: '喝茶', source: 'manual', channel: null }]
    backlinks = [{ note_id: 'n1', note_title: '会议纪要', snippet: '谈了合同', updated_at: '2026-05-02T03:00:00.000Z' }]
    ipc.emit('tandrel:sync-changed', { kinds: ['contact', 'interaction', 'note_entity'] })
    expect(await screen.findByRole('heading', { name: /张三丰/ })).toHaveTextContent('张三丰普通')
    expect(await screen.findByText('喝茶')).toBeInTheDocument()
    expect(await screen.findByText('会议纪要')).toBeInTheDocument()
  })
})
