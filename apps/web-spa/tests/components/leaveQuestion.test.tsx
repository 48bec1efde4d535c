import { act, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { routes } from '../../src/routes-config'
import { LEAVE_QUESTION } from '../../src/hooks/useLeaveGuard'
import { endKeepingUnsaved } from '../../src/platform/flush'
import { contact, fail } from '../support/fakeIpc'
import { action, event, project } from '../support/records'
import { renderApp } from '../support/renderApp'

beforeAll(async () => {
  await Promise.all([
    import('../../src/features/contacts/ContactNew'),
    import('../../src/features/contacts/ContactEdit'),
    import('../../src/features/contacts/ContactDetail'),
    import('../../src/features/work/ActionNew'),
    import('../../src/features/work/ActionEdit'),
    import('../../src/features/work/EventNew'),
    import('../../src/features/work/EventEdit'),
    import('../../src/features/projects/ProjectNew'),
    import('../../src/features/projects/ProjectEdit'),
    import('../../src/features/notes/NoteNew'),
    import('../../src/features/contacts/InteractionDetail'),
  ])
}, 60_000)

afterEach(() => vi.restoreAllMocks())

const handlers = {
  list_tags: [],
  list_contacts: [],
  list_projects: [],
  list_event_participants: [],
  list_note_backlinks: [],
  archive_counts: { action: 0, event: 0, project: 0 },
  get_contact: contact('c1', { nickname: '老李' }),
  get_action: action('a1', { title: '写周报' }),
  get_event: event('e1', { title: '周会' }),
  list_events: [],
  list_actions: [],
  list_interactions: [],
  get_project_templates: [],
  get_project: { ...project('p1', '发布'), template: 'general' },
  list_project_stages: ['待启动', '进行中', '待收尾', '已完成'],
  get_project_stages: ['待启动', '进行中', '待收尾', '已完成'],
  note_link_candidates: { items: [], total: 0 },
  get_interaction: { id: 'i1', user_id: 'local-default', contact_id: 'c1', summary: '通话', channel: '电话', occurred_at: '2026-12-01T02:00:00.000Z', source: 'manual' },
}

// Each form: its address and the field a user types into.
const FORMS: [string, string, string][] = [
  ['new contact', '/contacts/new', '昵称 *'],
  ['contact edit', '/contacts/c1/edit', '公司'],
  ['new action', '/actions/new', '标题 *'],
  ['action edit', '/actions/a1/edit', '标题 *'],
  ['new event', '/events/new', '标题 *'],
  ['event edit', '/events/e1/edit', '标题 *'],
  ['new project', '/projects/new', '项目标题 *'],
  ['interaction box', '/contacts/c1', '互动内容'],
]

describe('leaving a form with unsaved input', () => {
  it.each(FORMS)('%s asks, stays on 取消 with the text kept, and leaves on 确定', async (_name, path, field) => {
    const user = userEvent.setup({ delay: null })
    const { router } = renderApp(path, { table: routes, handlers })
    const box = await screen.findByRole('textbox', { name: field }, { timeout: 10_000 })
    await user.type(box, '没保存的字')
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await act(() => router.navigate('/today'))
    expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
    expect(router.state.location.pathname).toBe(path)
    expect((screen.getByRole('textbox', { name: field }) as HTMLInputElement).value).toContain('没保存的字')
    confirm.mockReturnValue(true)
    await act(() => router.navigate('/today'))
    await waitFor(() => expect(router.state.location.pathname).toBe('/today'))
  })

  it.each(FORMS)('%s leaves without asking while nothing was typed', async (_name, path, field) => {
    const { router } = renderApp(path, { table: routes, handlers })
    await screen.findByRole('textbox', { name: field }, { timeout: 10_000 })
    const confirm = vi.spyOn(window, 'confirm')
    await act(() => router.navigate('/today'))
    await waitFor(() => expect(router.state.location.pathname).toBe('/today'))
    expect(confirm).not.toHaveBeenCalled()
  })

  it('a saved form goes on to its page without asking', async () => {
    const user = userEvent.setup({ delay: null })
    const { router } = renderApp('/contacts/new', {
      table: routes,
      handlers: { ...handlers, create_contact: (a: { input: Record<string, unknown> }) => contact('new-1', a.input) },
    })
    await user.type(await screen.findByRole('textbox', { name: '昵称 *' }), '小王')
    const confirm = vi.spyOn(window, 'confirm')
    await user.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/contacts/new-1'))
    expect(confirm).not.toHaveBeenCalled()
  })

  it('an edit of an action deleted meanwhile keeps the typed text and says 该记录已被删除', async () => {
    const user = userEvent.setup({ delay: null })
    const { router } = renderApp('/actions/a1/edit', {
      table: routes,
      handlers: { ...handlers, update_action: fail('Query returned no rows') },
    })
    const box = await screen.findByRole('textbox', { name: '标题 *' }, { timeout: 10_000 })
    await user.clear(box)
    await user.type(box, '改过的标题')
    await user.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByText(/该记录已被删除/)).toBeInTheDocument()
    expect(screen.queryByText(/Query returned no rows/)).toBeNull()
    expect(screen.getByRole('textbox', { name: '标题 *' })).toHaveValue('改过的标题')
    expect(router.state.location.pathname).toBe('/actions/a1/edit')
  })
})

// Every form a user fills: an end that cannot ask (logout, shutdown) keeps
// its input under the form's address, and the form offers it back when it
// opens again.
const KEPT: [string, string, string][] = [
  ...FORMS,
  ['project edit', '/projects/p1/edit', '项目标题 *'],
]

describe('a form at an end that cannot ask', () => {
  it.each(KEPT)('%s keeps its input and offers it back when it opens again', async (_name, path, field) => {
    const user = userEvent.setup({ delay: null })
    const recovery = { drop_recovery_copy: null, find_recovery_copy: null }
    const first = renderApp(path, { table: routes, handlers: { ...handlers, ...recovery } })
    await user.type(await screen.findByRole('textbox', { name: field }, { timeout: 10_000 }), '没保存的字')
    const kept = (await act(() => endKeepingUnsaved())).copies
    expect(kept).toHaveLength(1)
    expect(kept[0].key).toBe('form:' + path)
    expect(kept[0].text).toContain('没保存的字')
    first.unmount()

    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    const again = renderApp(path, {
      table: routes,
      handlers: { ...handlers, ...recovery, find_recovery_copy: { key: kept[0].key, saved_at: '2026-12-14T07:02:00.000Z', text: kept[0].text } },
    })
    await waitFor(() => expect(again.ipc.callsOf('drop_recovery_copy')).toHaveLength(1), { timeout: 10_000 })
    expect(confirm.mock.calls[0][0]).toMatch(/^发现未保存的修改/)
    await waitFor(() => expect((screen.getByRole('textbox', { name: field }) as HTMLInputElement).value).toContain('没保存的字'))
    again.unmount()
  })
})

// An edit form keeps only what was typed: opened again after the record
// changed elsewhere (another device, another form), it shows the typed field
// over the record as it is now, never the value it was filled with then.
const OVER_NEWER: [string, string, string, string, Record<string, unknown>, Record<string, unknown>, string][] = [
  ['contact edit', '/contacts/c1/edit', '公司', '电话', { get_contact: contact('c1', { nickname: '老李', phone: '111' }) }, { get_contact: contact('c1', { nickname: '老李', phone: '222' }) }, '222'],
  ['event edit', '/events/e1/edit', '标题 *', '地点', { get_event: event('e1', { title: '周会', location: '一楼' }) }, { get_event: event('e1', { title: '周会', location: '三楼' }) }, '三楼'],
]

describe('an edit form kept at an end that cannot ask', () => {
  it.each(OVER_NEWER)('%s keeps the typed field only and takes it back over the record as it is now', async (_name, path, typed, other, before, after, now) => {
    const user = userEvent.setup({ delay: null })
    const recovery = { drop_recovery_copy: null, find_recovery_copy: null }
    const first = renderApp(path, { table: routes, handlers: { ...handlers, ...before, ...recovery } })
    await user.type(await screen.findByRole('textbox', { name: typed }, { timeout: 10_000 }), '改')
    const kept = (await act(() => endKeepingUnsaved())).copies
    expect(kept).toHaveLength(1)
    expect(Object.keys(JSON.parse(kept[0].text))).toHaveLength(1)
    first.unmount()

    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const again = renderApp(path, {
      table: routes,
      handlers: { ...handlers, ...after, ...recovery, find_recovery_copy: { key: kept[0].key, saved_at: '2026-12-14T07:02:00.000Z', text: kept[0].text } },
    })
    await waitFor(() => expect(again.ipc.callsOf('drop_recovery_copy')).toHaveLength(1), { timeout: 10_000 })
    await waitFor(() => expect((screen.getByRole('textbox', { name: typed }) as HTMLInputElement).value).toContain('改'))
    expect(screen.getByRole('textbox', { name: other })).toHaveValue(now)
    again.unmount()
  })
})

describe('the interaction edited in place at an end that cannot ask', () => {
  it('keeps the edit, and the page opened again from elsewhere opens its editor and offers it back', async () => {
    const user = userEvent.setup({ delay: null })
    const recovery = { drop_recovery_copy: null, find_recovery_copy: null }
    const first = renderApp('/interactions/i1?from=%2Ftoday', { table: routes, handlers: { ...handlers, ...recovery } })
    await user.click(await screen.findByRole('button', { name: '编辑' }, { timeout: 10_000 }))
    await user.type(screen.getByLabelText('摘要'), '，又补了一句')
    const kept = (await act(() => endKeepingUnsaved())).copies
    expect(kept).toEqual([{ key: 'form:/interactions/i1', text: expect.stringContaining('通话，又补了一句') }])
    first.unmount()

    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    const again = renderApp('/interactions/i1?from=%2Fcontacts%2Fc1', {
      table: routes,
      handlers: { ...handlers, ...recovery, find_recovery_copy: { key: kept[0].key, saved_at: '2026-12-14T07:02:00.000Z', text: kept[0].text } },
    })
    await waitFor(() => expect(again.ipc.callsOf('drop_recovery_copy')).toEqual([{ key: 'form:/interactions/i1' }]), { timeout: 10_000 })
    expect(confirm.mock.calls[0][0]).toMatch(/^发现未保存的修改/)
    await waitFor(() => expect(screen.getByLabelText('摘要')).toHaveValue('通话，又补了一句'))
    again.unmount()
  })
})

// 取消 on each form page: its address, the field a user types into, and
// where 取消 leads when the form was opened with nothing before it.
const CANCELS: [string, string, string, string][] = [
  ['new contact', '/contacts/new', '昵称 *', '/contacts'],
  ['contact edit', '/contacts/c1/edit', '公司', '/contacts/c1'],
  ['new action', '/actions/new', '标题 *', '/actions'],
  ['action edit', '/actions/a1/edit?from=%2Factions%2Fa1', '标题 *', '/actions/a1'],
  ['new event', '/events/new?from=%2Fcalendar', '标题 *', '/calendar'],
  ['event edit', '/events/e1/edit', '标题 *', '/calendar'],
  ['new project', '/projects/new', '项目标题 *', '/projects'],
  ['project edit', '/projects/p1/edit', '项目标题 *', '/projects/p1'],
  ['new note', '/notes/new', '标题', '/notes'],
]

describe('取消 on a form page', () => {
  const where = (router: ReturnType<typeof renderApp>['router']) => router.state.location.pathname + router.state.location.search

  it.each(CANCELS)('%s: unchanged, goes straight back to the page it was opened from', async (_name, path, field) => {
    const { router } = renderApp('/search?q=%E8%80%81', { table: routes, handlers: { ...handlers, search: { contacts: [], interactions: [], events: [], actions: [], projects: [], notes: [] } } })
    await act(() => router.navigate(path))
    await screen.findByRole('textbox', { name: field }, { timeout: 10_000 })
    const confirm = vi.spyOn(window, 'confirm')
    await userEvent.click(screen.getByRole('button', { name: '取消' }))
    await waitFor(() => expect(where(router)).toBe('/search?q=%E8%80%81'))
    expect(confirm).not.toHaveBeenCalled()
  })

  it.each(CANCELS)('%s: changed, asks the one question; 取消 stays with the text, 确定 goes back', async (_name, path, field) => {
    const user = userEvent.setup({ delay: null })
    const { router } = renderApp('/today', { table: routes, handlers })
    await act(() => router.navigate(path))
    const box = await screen.findByRole('textbox', { name: field }, { timeout: 10_000 })
    await user.type(box, '没保存的字')
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await user.click(screen.getByRole('button', { name: '取消' }))
    await waitFor(() => expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION))
    expect(where(router)).toBe(path)
    expect((screen.getByRole('textbox', { name: field }) as HTMLInputElement).value).toContain('没保存的字')
    confirm.mockReturnValue(true)
    await user.click(screen.getByRole('button', { name: '取消' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/today'))
  })

  it.each(CANCELS)('%s: opened with nothing before it, goes to its from or its own page', async (_name, path, field, fallback) => {
    const { router } = renderApp(path, { table: routes, handlers })
    await screen.findByRole('textbox', { name: field }, { timeout: 10_000 })
    await userEvent.click(screen.getByRole('button', { name: '取消' }))
    await waitFor(() => expect(router.state.location.pathname).toBe(fallback))
  })
})

describe('取消 on a form inside a page', () => {
  it('the interaction edit asks the one question before its changes are dropped, and not without changes', async () => {
    const user = userEvent.setup({ delay: null })
    renderApp('/interactions/i1', { table: routes, handlers })
    await user.click(await screen.findByRole('button', { name: '编辑' }, { timeout: 10_000 }))
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await user.click(screen.getAllByRole('button', { name: '取消' })[1])
    expect(confirm).not.toHaveBeenCalled()
    expect(screen.queryByLabelText('摘要')).toBeNull()
    await user.click(screen.getByRole('button', { name: '编辑' }))
    await user.type(screen.getByLabelText('摘要'), '，又补了一句')
    for (const button of screen.getAllByRole('button', { name: '取消' })) {
      confirm.mockClear()
      await user.click(button)
      expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
      expect(screen.getByLabelText('摘要')).toHaveValue('通话，又补了一句')
    }
    confirm.mockReturnValue(true)
    await user.click(screen.getAllByRole('button', { name: '取消' })[0])
    expect(screen.queryByLabelText('摘要')).toBeNull()
  })
})

describe('the interaction edit and the graph tab', () => {
  it('the graph tab asks about changes, and closes the edit so no 取消 stays in the header', async () => {
    const user = userEvent.setup({ delay: null })
    const { router } = renderApp('/interactions/i1', { table: routes, handlers: { ...handlers, get_entity_graph: { nodes: [], edges: [] } } })
    await user.click(await screen.findByRole('button', { name: '编辑' }, { timeout: 10_000 }))
    await user.type(screen.getByLabelText('摘要'), '，又补了一句')
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await user.click(screen.getByRole('tab', { name: '🕸️ 关系图' }))
    await waitFor(() => expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION))
    expect(router.state.location.search).toBe('')
    expect(screen.getByLabelText('摘要')).toHaveValue('通话，又补了一句')
    confirm.mockReturnValue(true)
    await user.click(screen.getByRole('tab', { name: '🕸️ 关系图' }))
    await waitFor(() => expect(router.state.location.search).toBe('?tab=graph'))
    await waitFor(() => expect(screen.queryByRole('button', { name: '取消' })).toBeNull())
    expect(screen.getByRole('button', { name: '编辑' })).toBeInTheDocument()
  })
})

describe('the contact page interaction box', () => {
  it('records on Ctrl+Enter and keeps a plain Enter as a new line', async () => {
    const user = userEvent.setup({ delay: null })
    const { ipc } = renderApp('/contacts/c1', {
      table: routes,
      handlers: { ...handlers, create_interaction: (a: { input: Record<string, unknown> }) => ({ id: 'i1', ...a.input }) },
    })
    const box = await screen.findByRole('textbox', { name: '互动内容' }, { timeout: 10_000 })
    await user.type(box, '第一行{Enter}第二行')
    expect(ipc.callsOf('create_interaction')).toHaveLength(0)
    await user.keyboard('{Control>}{Enter}{/Control}')
    await waitFor(() => expect(ipc.callsOf('create_interaction')).toHaveLength(1))
    expect((ipc.callsOf('create_interaction')[0] as { input: { summary: string } }).input.summary).toBe('第一行\n第二行')
  })
})
