import { screen, waitFor, within } from '@testing-library/react'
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
    expect(screen.getByText('还没有互动记录')).toBeInTheDocument()
    expect(ipc.callsOf('list_events')).toEqual([{ user_id: 'local-default', contact_id: 'c1', archived: 'false', limit: 20 }])
    expect(ipc.callsOf('list_interactions')).toEqual([{ user_id: 'local-default', contact_id: 'c1', limit: 20 }])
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
    expect(await screen.findByText('保存失败: database is locked')).toBeInTheDocument()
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
    expect(await screen.findByRole('alert')).toHaveTextContent('删除失败: disk full')
    first.unmount()
    const { router } = open('/contacts/c1?from=//evil.example', { delete_contact: null })
    await user.click(await screen.findByRole('button', { name: '删除' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/contacts'))
  })

  it('shows only the failure when the contact cannot be loaded, and no sections on the graph tab', async () => {
    const failed = open('/contacts/c1', { get_contact: fail('Query returned no rows') })
    expect(await screen.findByText('加载联系人失败: Query returned no rows')).toBeInTheDocument()
    failed.unmount()
    open('/contacts/c1?tab=graph', { entity_graph: { center: { id: 'c1', entity_type: 'contact', label: '张三' }, nodes: [], edges: [] } })
    expect(await screen.findByRole('heading', { name: /张三/ })).toBeInTheDocument()
    expect(screen.queryByRole('region', { name: '保持联系' })).toBeNull()
  })
})
