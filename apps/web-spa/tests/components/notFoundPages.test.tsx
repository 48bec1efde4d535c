import { screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { beforeAll, describe, expect, it } from 'vitest'
import { routes } from '../../src/routes-config'
import { contact, fail } from '../support/fakeIpc'
import { action, event, project } from '../support/records'
import { renderApp } from '../support/renderApp'

const MISSING = fail('Query returned no rows')

beforeAll(async () => {
  await Promise.all([
    import('../../src/features/contacts/ContactDetail'),
    import('../../src/features/contacts/ContactEdit'),
    import('../../src/features/contacts/InteractionDetail'),
    import('../../src/features/work/EventDetail'),
    import('../../src/features/work/EventEdit'),
    import('../../src/features/work/ActionDetail'),
    import('../../src/features/work/ActionEdit'),
    import('../../src/features/projects/ProjectDetail'),
    import('../../src/features/projects/ProjectEdit'),
  ])
}, 60_000)

const quiet = { list_note_backlinks: [], list_event_participants: [], archive_counts: { action: 0, event: 0, project: 0 } }

describe('a record that is not there', () => {
  it.each([
    ['/contacts/gone', 'get_contact', '联系人不存在或已被删除', '返回联系人', '/contacts'],
    ['/contacts/gone/edit', 'get_contact', '联系人不存在或已被删除', '返回联系人', '/contacts'],
    ['/interactions/gone', 'get_interaction', '互动不存在或已被删除', '返回联系人', '/contacts'],
    ['/events/gone', 'get_event', '日程不存在或已被删除', '返回日程', '/calendar'],
    ['/events/gone/edit', 'get_event', '日程不存在或已被删除', '返回日程', '/calendar'],
    ['/actions/gone', 'get_action', '待办不存在或已被删除', '返回待办', '/actions'],
    ['/actions/gone/edit', 'get_action', '待办不存在或已被删除', '返回待办', '/actions'],
    ['/projects/gone', 'get_project', '项目不存在或已被删除', '返回项目', '/projects'],
    ['/projects/gone/edit', 'get_project', '项目不存在或已被删除', '返回项目', '/projects'],
  ])('%s says so in Chinese with a way back', async (path, command, heading, back, to) => {
    renderApp(path, { table: routes, handlers: { ...quiet, [command]: MISSING } })
    expect(await screen.findByRole('heading', { name: heading }, { timeout: 10_000 })).toBeInTheDocument()
    expect(screen.getByRole('link', { name: back })).toHaveAttribute('href', to)
    expect(document.body.textContent).not.toContain('Query returned no rows')
  })

  it('keeps the Chinese lead before the detail of any other failure', async () => {
    renderApp('/contacts/c1', { table: routes, handlers: { ...quiet, get_contact: fail('database is locked') } })
    expect(await screen.findByRole('alert')).toHaveTextContent('加载联系人失败：database is locked')
    expect(screen.getByRole('link', { name: '返回联系人' })).toHaveAttribute('href', '/contacts')
  })
})

describe('a record deleted elsewhere while its page is open', () => {
  const talk = {
    id: 'i1',
    user_id: 'local-default',
    contact_id: null,
    action_id: null,
    event_id: null,
    occurred_at: '2026-12-01T08:00:00.000Z',
    channel: null,
    summary: '喝茶聊天',
    source: 'manual',
    created_at: '2026-12-01T08:00:00.000Z',
    deleted_at: null,
  }
  it.each([
    ['/contacts/c1', 'get_contact', contact('c1', { nickname: '老王' }), 'contact', '老王', '联系人'],
    ['/interactions/i1', 'get_interaction', talk, 'interaction', '喝茶聊天', '互动'],
    ['/events/e1', 'get_event', event('e1'), 'event', '📅 日程e1', '日程'],
    ['/actions/a1', 'get_action', action('a1'), 'action', '待办a1', '待办'],
    ['/projects/p1', 'get_project', project('p1', '搬家'), 'project', '搬家', '项目'],
  ])('%s learns the deletion from a sync pass and says so in place of the record', async (path, command, record, kind, shown, word) => {
    let gone = false
    const { ipc } = renderApp(path, { table: routes, handlers: { ...quiet, [command]: () => (gone ? MISSING : record) } })
    expect((await screen.findAllByText(shown, {}, { timeout: 10_000 })).length).toBeGreaterThan(0)
    gone = true
    ipc.emit('tandrel:sync-changed', { kinds: [kind] })
    expect(await screen.findByRole('heading', { name: `该${word}已在别处删除` }, { timeout: 10_000 })).toBeInTheDocument()
    expect(screen.queryByText(shown)).toBeNull()
    expect(screen.queryByRole('button', { name: '删除' })).toBeNull()
  })

  it.each([
    ['/contacts/c1/edit', 'get_contact', contact('c1', { nickname: '老王' }), 'contact', '联系人'],
    ['/events/e1/edit', 'get_event', event('e1'), 'event', '日程'],
    ['/actions/a1/edit', 'get_action', action('a1'), 'action', '待办'],
    ['/projects/p1/edit', 'get_project', project('p1', '搬家'), 'project', '项目'],
  ])('%s learns the deletion from a sync pass and says the form can no longer be saved', async (path, command, record, kind, word) => {
    let gone = false
    const { ipc } = renderApp(path, { table: routes, handlers: { ...quiet, list_tags: [], [command]: () => (gone ? MISSING : record) } })
    expect(await screen.findByRole('button', { name: '保存' }, { timeout: 10_000 })).toBeInTheDocument()
    gone = true
    ipc.emit('tandrel:sync-changed', { kinds: [kind] })
    expect(await screen.findByText(`该${word}已在别处删除，这里的修改无法保存。`, {}, { timeout: 10_000 })).toBeInTheDocument()
  })

  it('the contact page keeps the interaction typed meanwhile to be copied, and takes no 记录', async () => {
    const user = userEvent.setup({ delay: null })
    let gone = false
    const { ipc } = renderApp('/contacts/c1', {
      table: routes,
      handlers: { ...quiet, get_contact: () => (gone ? MISSING : contact('c1', { nickname: '老王' })), list_interactions: [] },
    })
    await user.type(await screen.findByRole('textbox', { name: '互动内容' }, { timeout: 10_000 }), '聊了新项目')
    gone = true
    ipc.emit('tandrel:sync-changed', { kinds: ['contact'] })
    expect(await screen.findByRole('heading', { name: '该联系人已在别处删除' }, { timeout: 10_000 })).toBeInTheDocument()
    expect(screen.getByRole('textbox', { name: '未保存的内容（可复制）' })).toHaveValue('聊了新项目')
    expect(screen.queryByRole('button', { name: '记录' })).toBeNull()
    expect(ipc.callsOf('create_interaction')).toEqual([])
  })
})
