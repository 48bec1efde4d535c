import { QueryClientProvider } from '@tanstack/react-query'
import { cleanup, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import type { ReactNode } from 'react'
import { createMemoryRouter, RouterProvider, useLocation } from 'react-router'
import { describe, expect, it, vi } from 'vitest'
import { GraphTab } from '../../../src/features/graph/GraphTab'
import { AdapterProvider } from '../../../src/lib/adapter'
import { DesktopAdapter } from '../../../src/lib/adapter/desktop'
import GraphView from '../../../src/features/graph/GraphView'
import { createFakeIpc, fail, LOCAL_USER } from '../../support/fakeIpc'
import { LEAVE_QUESTION } from '../../../src/hooks/useLeaveGuard'
import { endKeepingUnsaved, quitCheck } from '../../../src/platform/flush'
import { testQueryClient } from '../../support/renderApp'

function Where() {
  const loc = useLocation()
  return <output aria-label="地址">{loc.pathname + loc.search}</output>
}

function mount(routes: { path: string; element: ReactNode }[], at: string, handlers: Record<string, unknown>) {
  const ipc = createFakeIpc({ get_local_user: LOCAL_USER, ...handlers })
  const router = createMemoryRouter(
    [...routes.map((r) => ({ ...r, element: (<>{r.element}<Where /></>) })), { path: '*', element: <Where /> }],
    { initialEntries: [at] },
  )
  render(
    <QueryClientProvider client={testQueryClient()}>
      <AdapterProvider value={new DesktopAdapter(ipc)}>
        <RouterProvider router={router} />
      </AdapterProvider>
    </QueryClientProvider>,
  )
  return { ipc, router }
}

const n = (entity_type: string, id: string, label: string, is_center = false) => ({ id, entity_type, label, is_center })
const graph = (center: [string, string, string], others: [string, string, string][]) => ({
  center_type: center[0],
  center_id: center[1],
  depth: 1,
  nodes: [n(...center, true), ...others.map((o) => n(...o))],
  edges: others.map(([t, id]) => ({ from_type: center[0], from_id: center[1], to_type: t, to_id: id, relation: 'r' })),
})

describe('GraphTab', () => {
  it('asks for the graph ahead once the details have been idle and paints its texts at the card width, so the tab opens on the drawn picture', async () => {
    // The tab bar is as wide as the card below it (jsdom lays out nothing).
    const bar = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return { width: this.getAttribute('role') === 'tablist' ? 760 : 0 } as DOMRect
    })
    const warmed: string[] = []
    const seen = new MutationObserver((records) => {
      for (const r of records)
        for (const el of r.addedNodes)
          if (el instanceof HTMLElement && el.classList.contains('entity-graph__warm--picture')) warmed.push(`${el.style.width} ${el.textContent}`)
    })
    seen.observe(document.body, { childList: true })
    const { ipc } = mount(
      [{ path: '/contacts/:id', element: <GraphTab center={{ type: 'contact', id: 'c1' }} /> }],
      '/contacts/c1',
      { entity_graph: graph(['contact', 'c1', '老王'], [['note', 'n1', '周会']]) },
    )
    expect(screen.getByRole('tab', { name: '详情' })).toHaveAttribute('aria-selected', 'true')
    await waitFor(() => expect(ipc.callsOf('entity_graph')).toHaveLength(1), { timeout: 5000 })
    await waitFor(() => expect(warmed).toEqual([expect.stringMatching(/^760px .*周会/)]), { timeout: 5000 })
    seen.disconnect()
    bar.mockRestore()
    // From now on the backend is slow: only what was asked ahead can draw the picture.
    ipc.handlers.entity_graph = () => new Promise(() => undefined)
    await userEvent.click(screen.getByRole('tab', { name: '🕸️ 关系图' }))
    expect(await screen.findByRole('button', { name: '笔记 周会' })).toBeInTheDocument()
  })

  it('fetches nothing at first, filters by type on the graph tab and keeps the filter per centre type', async () => {
    const { ipc } = mount(
      [{ path: '/contacts/:id', element: <GraphTab center={{ type: 'contact', id: 'c1' }} /> }],
      '/contacts/c1',
      { entity_graph: graph(['contact', 'c1', '老王'], [['note', 'n1', '周会'], ['project', 'p1', '发布'], ['tag', 't1', '标签']]) },
    )
    expect(screen.getByRole('tab', { name: '详情' })).toHaveAttribute('aria-selected', 'true')
    expect(ipc.callsOf('entity_graph')).toHaveLength(0)
    await userEvent.click(screen.getByRole('tab', { name: '🕸️ 关系图' }))
    expect(screen.getByLabelText('地址')).toHaveTextContent('/contacts/c1?tab=graph')
    expect(await screen.findByRole('button', { name: '笔记 周会' })).toBeInTheDocument()
    // The full-page graph of the same centre is one click away.
    expect(screen.getByRole('link', { name: '⤢ 全屏查看' })).toHaveAttribute('href', '/graph/contact/c1')
    expect(screen.queryByRole('button', { name: /标签/ })).toBeNull()
    expect(screen.getByRole('button', { name: '全选' })).toBeDisabled()
    const boxes = screen.getAllByRole('checkbox')
    expect(boxes.map((b) => b.parentElement!.textContent)).toEqual(['📁 项目 · 1', '📝 笔记 · 1'])
    await userEvent.click(screen.getByRole('checkbox', { name: '📝 笔记 · 1' }))
    expect(screen.queryByRole('button', { name: '笔记 周会' })).toBeNull()
    expect(JSON.parse(localStorage.getItem('tandrel:contact-graph-filter:v1')!)).toEqual(['contact', 'project', 'event', 'action', 'interaction'])
    await userEvent.click(screen.getByRole('button', { name: '全不选' }))
    expect(screen.queryByRole('button', { name: '项目 发布' })).toBeNull()
    expect(await screen.findByText('暂无关联')).toBeInTheDocument()
    expect(screen.getByText(/超过 80 个节点的关联会被截断。/)).toBeInTheDocument()
    // A neighbour opens its own page on the graph tab.
    await userEvent.click(screen.getByRole('button', { name: '全选' }))
    await userEvent.click(screen.getByRole('button', { name: '项目 发布' }))
    expect(screen.getByLabelText('地址')).toHaveTextContent('/projects/p1?tab=graph')
    // Nothing is written down of what the user opens.
    expect(localStorage.getItem('tandrel:telemetry:v1')).toBeNull()
  })

  it('offers a chip per type in the whole answer with its count, and names what the cap hides', async () => {
    // A project with 50 members, 40 events and 40 actions: the first 80
    // neighbours hold no action.
    const others: [string, string, string][] = [
      ...Array.from({ length: 50 }, (_, i): [string, string, string] => ['contact', `c${i}`, `人${i}`]),
      ...Array.from({ length: 40 }, (_, i): [string, string, string] => ['event', `e${i}`, `会${i}`]),
      ...Array.from({ length: 40 }, (_, i): [string, string, string] => ['action', `a${i}`, `事${i}`]),
    ]
    mount([{ path: '/projects/:id', element: <GraphTab center={{ type: 'project', id: 'p1' }} /> }], '/projects/p1?tab=graph', {
      entity_graph: graph(['project', 'p1', '发布'], others),
    })
    expect(await screen.findByRole('button', { name: '联系人 人0' })).toBeInTheDocument()
    const boxes = screen.getAllByRole('checkbox')
    expect(boxes.map((b) => b.parentElement!.textContent)).toEqual(['👥 联系人 · 50', '📅 日程 · 40', '✅ 待办 · 40'])
    const warning = () => screen.queryAllByRole('status').find((s) => s.textContent?.includes('未显示'))
    expect(warning()).toHaveTextContent('还有 50 个关联未显示(共 130 个):📅 日程 10、✅ 待办 40。')
    expect(screen.queryByRole('button', { name: '待办 事0' })).toBeNull()
    // Leaving out the members draws the actions.
    await userEvent.click(screen.getByRole('checkbox', { name: '👥 联系人 · 50' }))
    expect(await screen.findByRole('button', { name: '待办 事0' })).toBeInTheDocument()
    expect(warning()).toBeUndefined()
  })

  it('reads a stored filter when first shown', async () => {
    localStorage.setItem('tandrel:note-graph-filter:v1', '["project"]')
    mount([{ path: '/notes/:id', element: <GraphTab center={{ type: 'note', id: 'n1' }} /> }], '/notes/n1?tab=graph', {
      entity_graph: graph(['note', 'n1', '笔记'], [['contact', 'c1', '老王'], ['project', 'p1', '发布']]),
    })
    expect(await screen.findByRole('button', { name: '项目 发布' })).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: '联系人 老王' })).toBeNull()
    expect(screen.getByRole('checkbox', { name: '👥 联系人 · 1' })).not.toBeChecked()
  })

  it('shows the load failure', async () => {
    mount([{ path: '/events/:id', element: <GraphTab center={{ type: 'event', id: 'e9' }} /> }], '/events/e9?tab=graph', {
      entity_graph: fail('event not found or not owned by user'),
    })
    expect(await screen.findByRole('alert')).toHaveTextContent('加载失败：event not found or not owned by user')
  })

  it('offers the first creatable kind on an empty graph, and no creation without creatable', async () => {
    mount(
      [{ path: '/contacts/:id', element: <GraphTab center={{ type: 'contact', id: 'c1' }} creatable={['event', 'note']} /> }],
      '/contacts/c1?tab=graph',
      { entity_graph: graph(['contact', 'c1', '老王'], []) },
    )
    expect(await screen.findByText('暂无关联 — 添加第一条')).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: '+ 添加日程' }))
    const dialog = await screen.findByRole('dialog', { name: '关联到此联系人' })
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['✕', '📅日程约见/会议/截止日', '📝笔记随手记一段'])
  })

  const center = { contact: ['contact', 'c1', '老王'], project: ['project', 'p1', '发布'], action: ['action', 'a1', '回邮件'] } as const
  it.each([
    ['contact', '项目', [['标题', '分享会']], 'create_project', { title: '分享会', template: 'general' }, 'add_project_contact'],
    ['contact', '日程', [['标题', ' 午餐 ']], 'create_event', { title: '午餐', type: 'meeting', contact_id: 'c1', participant_contact_ids: ['c1'] }, null],
    ['project', '待办', [['标题', '发信']], 'create_action', { title: '发信', priority: 2, status: 'open', project_id: 'p1' }, null],
    ['action', '笔记', [['标题', '记'], ['内容', ' 正文 ']], 'create_note', { title: '记', body: '正文', entity_links: [{ entity_type: 'action', entity_id: 'a1' }] }, null],
    ['action', '互动', [], 'create_interaction', { summary: '快速记录', channel: null, action_id: 'a1' }, null],
  ] as const)('from a %s centre, %s creates with its link', async (type, kind, fields, cmd, expected, extra) => {
    const c = center[type]
    const { ipc } = mount(
      [{ path: '/x/:id', element: <GraphTab center={{ type: c[0], id: c[1] }} creatable={['project', 'event', 'action', 'note', 'interaction']} /> }],
      '/x/1?tab=graph',
      {
        entity_graph: graph([c[0], c[1], c[2]], [['note', 'n1', '周会']]),
        [cmd]: { id: 'new1' },
        add_project_contact: null,
      },
    )
    await userEvent.click(await screen.findByRole('button', { name: '+ 新建' }))
    await userEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: new RegExp(kind) }))
    const dialog = screen.getByRole('dialog', { name: `新建${kind}` })
    if (fields.length > 0) {
      await userEvent.click(within(dialog).getByRole('button', { name: '创建并关联' }))
      expect(within(dialog).getByRole('alert')).toHaveTextContent('请填写标题')
      expect(ipc.callsOf(cmd)).toHaveLength(0)
    }
    for (const [caption, value] of fields) await userEvent.type(within(dialog).getByLabelText(caption), value)
    await userEvent.click(within(dialog).getByRole('button', { name: '创建并关联' }))
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    const sent = ipc.callsOf(cmd)[0] as { input: Record<string, unknown> }
    expect(sent.input).toMatchObject(expected)
    if (cmd === 'create_event') expect(sent.input.start_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:00\.000Z$/)
    if (cmd === 'create_interaction') expect(sent.input.occurred_at).toMatch(/\.\d{3}Z$/)
    if (extra) expect(ipc.callsOf(extra)).toHaveLength(1)
  })

  it('keeps the dialog open with the failure text', async () => {
    mount(
      [{ path: '/x/:id', element: <GraphTab center={{ type: 'contact', id: 'c1' }} creatable={['note']} /> }],
      '/x/1?tab=graph',
      { entity_graph: graph(['contact', 'c1', '老王'], [['note', 'n1', '周会']]), create_note: fail('磁盘已满') },
    )
    await userEvent.click(await screen.findByRole('button', { name: '+ 新建' }))
    await userEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: /笔记/ }))
    await userEvent.type(screen.getByLabelText('标题'), 'x')
    await userEvent.click(screen.getByRole('button', { name: '创建并关联' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('磁盘已满')
    expect(screen.getByRole('dialog')).toBeInTheDocument()
  })
})

describe('GraphTab quick creation: typed text', () => {
  const open = async (handlers: Record<string, unknown> = {}) => {
    const got = mount(
      [{ path: '/contacts/:id', element: <GraphTab center={{ type: 'contact', id: 'c1' }} creatable={['note']} /> }],
      '/contacts/c1?tab=graph',
      { entity_graph: graph(['contact', 'c1', '老王'], [['note', 'n1', '周会']]), find_recovery_copy: null, drop_recovery_copy: null, ...handlers },
    )
    await userEvent.click(await screen.findByRole('button', { name: '+ 新建' }))
    await userEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: /笔记/ }))
    return got
  }

  it('asks before Esc, ✕ or 返回 drop typed text, and an empty form closes without asking', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await open()
    await userEvent.type(screen.getByLabelText('内容'), '没保存的话')
    await userEvent.keyboard('{Escape}')
    await userEvent.click(screen.getByRole('button', { name: '关闭' }))
    await userEvent.click(screen.getByRole('button', { name: '返回' }))
    expect(confirm.mock.calls).toEqual([[LEAVE_QUESTION], [LEAVE_QUESTION], [LEAVE_QUESTION]])
    expect(screen.getByLabelText('内容')).toHaveValue('没保存的话')
    await userEvent.clear(screen.getByLabelText('内容'))
    await userEvent.keyboard('{Escape}')
    expect(screen.queryByRole('dialog')).toBeNull()
    expect(confirm).toHaveBeenCalledTimes(3)
    confirm.mockRestore()
  })

  it('counts as unsaved input at quit, is kept at an end that cannot ask, and is offered back in the same form', async () => {
    await open()
    expect((await quitCheck()).unsaved).toBe(0)
    await userEvent.type(screen.getByLabelText('标题'), '碰头')
    await userEvent.type(screen.getByLabelText('内容'), '没保存的话')
    expect(await quitCheck()).toEqual({ unsaved: 1, can_save: false })
    const { copies } = await endKeepingUnsaved()
    expect(copies).toEqual([{ key: 'graph:contact:c1:note', text: JSON.stringify({ title: '碰头', body: '没保存的话' }) }])
    cleanup()

    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    await open({ find_recovery_copy: { key: 'graph:contact:c1:note', saved_at: '2026-12-14T07:02:00.000Z', text: copies[0].text } })
    await waitFor(() => expect(screen.getByLabelText('内容')).toHaveValue('没保存的话'))
    expect(screen.getByLabelText('标题')).toHaveValue('碰头')
    confirm.mockRestore()
  })
})

describe('GraphView', () => {
  it('shows the missing page for an address naming no kind it knows, without fetching', async () => {
    const { ipc } = mount([{ path: '/graph/:entityType/:entityId', element: <GraphView /> }], '/graph/widget/x', {})
    expect(screen.getByRole('heading', { name: '页面不存在' })).toBeInTheDocument()
    expect(screen.queryByRole('alert')).toBeNull()
    expect(ipc.callsOf('entity_graph')).toHaveLength(0)
  })

  it('a centre that is not there gets the Chinese not-found page with a way back; another failure its text', async () => {
    mount([{ path: '/graph/:entityType/:entityId', element: <GraphView /> }], '/graph/contact/gone', {
      entity_graph: fail('contact not found or not owned by user'),
    })
    expect(await screen.findByRole('heading', { name: '联系人不存在或已被删除' })).toBeInTheDocument()
    expect(screen.getByRole('link', { name: '返回联系人' })).toHaveAttribute('href', '/contacts')
    expect(screen.queryByText(/加载中|not found/)).toBeNull()
  })

  it('another failure of the graph keeps its text after a Chinese lead, with a way back', async () => {
    mount([{ path: '/graph/:entityType/:entityId', element: <GraphView /> }], '/graph/event/e1', { entity_graph: fail('database is locked') })
    expect(await screen.findByRole('alert')).toHaveTextContent('加载日程失败：database is locked')
    expect(screen.getByRole('link', { name: '返回日程' })).toHaveAttribute('href', '/calendar')
    expect(screen.queryByText(/加载中/)).toBeNull()
  })

  it('grows a trail as neighbours are opened and cuts it when an entry is chosen', async () => {
    const graphs: Record<string, unknown> = {
      'contact:c1': graph(['contact', 'c1', '老王'], [['project', 'p1', '发布']]),
      'project:p1': graph(['project', 'p1', '发布'], [['contact', 'c1', '老王'], ['note', 'n1', '周会']]),
      'note:n1': graph(['note', 'n1', '周会'], [['project', 'p1', '发布']]),
    }
    mount([{ path: '/graph/:entityType/:entityId', element: <GraphView /> }], '/graph/contact/c1', {
      entity_graph: (a: { input: { entity_type: string; entity_id: string } }) => graphs[`${a.input.entity_type}:${a.input.entity_id}`],
    })
    expect(await screen.findByRole('heading', { name: '🕸️ 老王 · 联系人关系图' })).toBeInTheDocument()
    expect(screen.getByText(/2 个节点 · 1 条边/)).toBeInTheDocument()
    expect(screen.getByRole('link', { name: '← 返回 联系人详情' })).toHaveAttribute('href', '/contacts/c1')
    expect(screen.queryByRole('navigation', { name: '路径' })).toBeNull()
    await userEvent.click(screen.getByRole('button', { name: '项目 发布' }))
    await userEvent.click(await screen.findByRole('button', { name: '笔记 周会' }))
    await screen.findByRole('heading', { name: '🕸️ 周会 · 笔记关系图' })
    const trail = screen.getByRole('navigation', { name: '路径' })
    expect(within(trail).getAllByRole('button').map((b) => b.textContent)).toEqual(['👥 老王', '📁 发布', '📝 周会', '清空'])
    await userEvent.click(within(trail).getByRole('button', { name: '📁 发布' }))
    expect(screen.getByLabelText('地址')).toHaveTextContent('/graph/project/p1')
    await screen.findByRole('heading', { name: '🕸️ 发布 · 项目关系图' })
    expect(within(screen.getByRole('navigation', { name: '路径' })).getAllByRole('button').map((b) => b.textContent)).toEqual([
      '👥 老王',
      '📁 发布',
      '清空',
    ])
    await userEvent.click(screen.getByRole('button', { name: '清空' }))
    expect(screen.queryByRole('navigation', { name: '路径' })).toBeNull()
  })
})
