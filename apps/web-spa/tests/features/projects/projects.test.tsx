import { screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { routes } from '../../../src/routes-config'
import { actionStatusLine, comingEvents, DELETE_CONFIRM } from '../../../src/features/projects/ProjectDetail'
import { projectUpdate } from '../../../src/features/projects/ProjectEdit'
import { keepOrFirstStage } from '../../../src/features/projects/ProjectNew'
import { projectListCounts, projectMatches, projectPage } from '../../../src/utils/projectList'
import { contact, fail } from '../../support/fakeIpc'
import { action, event, project } from '../../support/records'
import { renderApp } from '../../support/renderApp'

type Args = Record<string, unknown>

const STAGES: Record<string, string[]> = {
  general: ['待启动', '进行中', '待收尾', '已完成'],
  sales: ['线索', '商机', '沟通', '报价', '丢单', '中标'],
  product_dev: ['立项', '设计', '开发', '发布', '推广', '终止'],
}

const stagesOf = ({ template }: Args) => STAGES[template as string] ?? fail(`unknown template: ${template}`)

function sales(id: string, stage: string, extra: Record<string, unknown> = {}) {
  return { ...project(id, '年度合同'), template: 'sales', stage, ...extra }
}

function open(path: string, handlers: Record<string, unknown> = {}) {
  return renderApp(path, {
    table: routes,
    handlers: {
      list_project_stages: stagesOf,
      list_project_contacts: [],
      list_actions: [],
      list_events: [],
      list_note_backlinks: [],
      ...handlers,
    },
  })
}

afterEach(() => vi.restoreAllMocks())

describe('project helpers', () => {
  const ps = [
    { ...project('a', 'Alpha 发布'), template: 'general', completed_at: null },
    { ...project('b', '销售季', '报价'), template: 'sales', completed_at: '2026-12-01T00:00:00Z' },
    { ...project('c', 'gamma', '设计'), template: 'product_dev', completed_at: null },
  ]
  it.each([
    ['all', 'all', '', ['a', 'b', 'c']],
    ['done', 'all', '', ['b']],
    ['active', 'all', '', ['a', 'c']],
    ['all', 'sales', '', ['b']],
    ['all', 'all', 'ALPHA', ['a']],
    ['all', 'all', '报价', ['b']], // the stage matches too
    ['active', 'sales', '', []],
  ] as const)('status %s, template %s, search %j', (status, template, search, ids) => {
    const f = { status: status === 'all' ? null : status, template: template === 'all' ? null : template, search }
    expect(ps.filter((p) => projectMatches(p as never, f)).map((p) => p.id)).toEqual(ids)
  })

  it('pages newest update first and counts, as the backend does where none pages', () => {
    const rows = Array.from({ length: 5 }, (_, i) => ({ ...project(`p${i}`, `项目${i}`), updated_at: `2026-12-0${(i % 3) + 1}T00:00:00.000Z` }))
    const first = projectPage(rows as never, { limit: 2 })
    expect(first.items.map((p) => p.id)).toEqual(['p2', 'p1'])
    expect(first).toMatchObject({ has_more: true, cursor: '2026-12-02T00:00:00.000Z,p1' })
    const second = projectPage(rows as never, { limit: 2, cursor: first.cursor })
    expect(second.items.map((p) => p.id)).toEqual(['p4', 'p0'])
    const last = projectPage(rows as never, { limit: 2, cursor: second.cursor })
    expect(last.items.map((p) => p.id)).toEqual(['p3'])
    expect(last.has_more).toBe(false)
    expect(projectListCounts(rows as never, { search: '项目3' })).toEqual({ all: 5, active: 5, done: 0, templates: { general: 5 }, matching: 1 })
  })

  it('pages by the instant an update names, whatever its offset, with a time that names none last', () => {
    const at = (id: string, updated_at: string) => ({ ...project(id, id), updated_at })
    // 09:00+08:00 is 01:00Z: the earliest instant, though last as text.
    const rows = [at('east', '2026-03-01T09:00:00+08:00'), at('two', '2026-03-01T02:00:00.000Z'), at('half', '2026-03-01T01:30:00.000Z'), at('none', 'not a time')]
    const seen: string[] = []
    let cursor: string | null = null
    for (let guard = 0; guard < 6; guard++) {
      const page = projectPage(rows as never, { limit: 1, cursor })
      seen.push(...page.items.map((p) => p.id))
      cursor = page.cursor
      if (!page.has_more) break
    }
    expect(seen).toEqual(['two', 'half', 'east', 'none'])
  })

  it('keeps a chosen stage the new list offers, else takes the first', () => {
    expect(keepOrFirstStage(STAGES.sales, '报价')).toBe('报价')
    expect(keepOrFirstStage(STAGES.general, '报价')).toBe('待启动')
    expect(keepOrFirstStage([], '报价')).toBe('')
    expect(keepOrFirstStage(undefined, '报价')).toBe('')
  })

  it('counts coming events from 24 hours back', () => {
    const now = new Date('2026-12-13T12:00:00Z')
    const evs = [
      event('e23', { start_at: '2026-12-12T13:00:00.000Z' }), // 23 h ago
      event('e25', { start_at: '2026-12-12T11:00:00.000Z' }), // 25 h ago
      event('later', { start_at: '2026-12-20T09:00:00.000Z' }),
    ]
    expect(comingEvents(evs, now).map((e) => e.id)).toEqual(['e23', 'later'])
  })

  it('writes the non-zero status counts', () => {
    expect(actionStatusLine([])).toBe('尚无待办')
    expect(
      actionStatusLine([action('1', { status: 'inbox' }), action('2', { status: 'done' }), action('3', { status: 'done' })]),
    ).toBe('1 收件箱 · 2 已完成')
  })

  it('sends only the fields changed from what the form was filled with, and nothing when none was', () => {
    const p = { ...project('p', 'x'), start_at: '2026-12-01T09:00', due_at: '2026-12-20T01:00:00.000Z' }
    const due = new Date('2026-12-20T01:00:00.000Z')
    const dueField = `2026-12-${String(due.getDate()).padStart(2, '0')}T${String(due.getHours()).padStart(2, '0')}:00`
    expect(projectUpdate(p, { title: ' 新 ', stage: '', start: '2026-12-01T09:00', due: dueField })).toEqual({
      id: 'p',
      title: '新',
    })
    expect(projectUpdate(p, { title: ' x', stage: '', start: '2026-12-01T09:00', due: dueField })).toBeNull()
    expect(projectUpdate(p, { title: 'x', stage: p.stage, start: '2026-12-01T09:00', due: dueField })).toBeNull()
    expect(projectUpdate(p, { title: 'x', stage: '待收尾', start: '', due: '2026-12-21T10:00' })).toEqual({
      id: 'p',
      stage: '待收尾',
      start_at: null,
      due_at: '2026-12-21T10:00',
    })
  })
})

describe('ProjectsList', () => {
  /** A backend of `rows` (the current projects) that pages and counts as the program's does. */
  const backend = (rows: Record<string, unknown>[]) => ({
    list_project_page: (a: Args) => projectPage(rows as never, a as never),
    project_list_counts: (a: Args) => projectListCounts(rows as never, a as never),
  })

  it('reads a page at a time from the backend, with the backend\'s figures, filters and the archive entry', async () => {
    const user = userEvent.setup()
    // 65 projects: more than two pages, never read or drawn whole.
    const rows = [
      { ...project('a', '官网改版'), due_at: '2026-12-05T10:00', updated_at: '2026-12-14T00:00:00.000Z' },
      { ...sales('b', '中标'), completed_at: '2026-12-01T00:00:00.000Z', updated_at: '2026-12-13T00:00:00.000Z' },
      ...Array.from({ length: 63 }, (_, i) => ({ ...project(`g${i}`, `项目 ${i}`), updated_at: `2026-11-${String(30 - (i % 28)).padStart(2, '0')}T00:00:00.000Z` })),
    ]
    const { ipc } = open('/projects', { ...backend(rows), archive_counts: { action: 3, event: 1, project: 7 } })
    expect(await screen.findByText('官网改版')).toBeInTheDocument()
    expect(ipc.callsOf('list_project_page')[0]).toEqual({ user_id: 'local-default', search: null, template: null, status: null, cursor: null, limit: 30 })
    expect(ipc.callsOf('list_projects')).toEqual([])
    const cards = () => within(screen.getByRole('list', { name: '项目' })).getAllByRole('link')
    expect(cards()).toHaveLength(30)
    expect(await screen.findByText('共 65 个项目 · 筛选后 65 个')).toBeInTheDocument()
    expect(screen.getByText('截止：2026/12/5')).toBeVisible()
    const archive = await screen.findByRole('button', { name: /已归档/ })
    await waitFor(() => expect(archive).toHaveTextContent('📦已归档7项查看 →'))
    await user.click(screen.getByRole('button', { name: '加载更多' }))
    await waitFor(() => expect(cards()).toHaveLength(60))
    // The second page continues after the first page's last card.
    const shown = cards().map((c) => c.getAttribute('href'))
    expect(new Set(shown).size).toBe(60)
    expect(ipc.callsOf('list_project_page').map((c) => (c as Args).cursor)).toContain(projectPage(rows as never, { limit: 30 }).cursor)

    await user.click(within(screen.getByRole('group', { name: '状态' })).getByRole('button', { name: /已完成/ }))
    expect(await screen.findByText('共 65 个项目 · 筛选后 1 个')).toBeInTheDocument()
    await waitFor(() => expect(screen.queryByText('官网改版')).toBeNull())
    expect(screen.getByRole('link', { name: /年度合同/ })).toHaveAttribute('href', '/projects/b?from=%2Fprojects')
    expect(ipc.callsOf('list_project_page').at(-1)).toMatchObject({ status: 'done', cursor: null })

    await user.click(within(screen.getByRole('group', { name: '模板' })).getByRole('button', { name: /通用项目/ }))
    expect(await screen.findByText('没有匹配的项目')).toBeInTheDocument()
    // In a narrow window the filters fold behind one control that counts the set ones.
    const toggle = screen.getByRole('button', { name: /筛选 · 2/ })
    expect(toggle).toHaveAttribute('aria-expanded', 'false')
    expect(screen.getByRole('complementary', { name: '筛选' })).toContainElement(screen.getByRole('group', { name: '模板' }))
    await user.click(toggle)
    expect(toggle).toHaveAttribute('aria-expanded', 'true')
  })

  it('asks the backend to search, after the text rests', async () => {
    const user = userEvent.setup()
    const rows = [project('a', '官网改版'), project('b', '年会筹备')]
    const { ipc } = open('/projects', { ...backend(rows), archive_counts: { action: 0, event: 0, project: 0 } })
    expect(await screen.findByText('官网改版')).toBeInTheDocument()
    await user.type(screen.getByRole('searchbox', { name: '搜索项目' }), '年会')
    await waitFor(() => expect(screen.queryByText('官网改版')).toBeNull())
    expect(screen.getByText('年会筹备')).toBeInTheDocument()
    expect(ipc.callsOf('list_project_page').at(-1)).toMatchObject({ search: '年会' })
    expect(await screen.findByText('共 2 个项目 · 筛选后 1 个')).toBeInTheDocument()
  })

  it('shows 0 archived when the count fails, and the failure of the list alone', async () => {
    open('/projects', { ...backend([project('a', 'A')]), archive_counts: fail('boom') })
    expect(await screen.findByText('A')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: /已归档/ })).toHaveTextContent('已归档0项')
  })

  it('says so when the list fails or is empty', async () => {
    const failed = open('/projects', { list_project_page: fail('database is locked'), project_list_counts: fail('x'), archive_counts: fail('x') })
    expect(await screen.findByText('加载失败：database is locked')).toBeInTheDocument()
    failed.unmount()
    open('/projects', { ...backend([]), archive_counts: { action: 0, event: 0, project: 0 } })
    expect(await screen.findByText('还没有项目')).toBeInTheDocument()
    expect(screen.getAllByRole('link', { name: '+ 新建项目' })).toHaveLength(2)
  })
})

describe('ProjectNew', () => {
  it('creates with the chosen start stage and trimmed title, then opens the project', async () => {
    const user = userEvent.setup()
    const { ipc, router } = open('/projects/new', { create_project: sales('new-1', '报价') })
    const title = await screen.findByLabelText('项目标题 *')
    const save = screen.getByRole('button', { name: '保存' })
    expect(save).toBeDisabled()
    await user.type(title, '  年度合同  ')
    await user.selectOptions(screen.getByLabelText('模板'), 'sales')
    await waitFor(() => expect(screen.getByLabelText('起始阶段')).toHaveValue('线索'))
    await user.selectOptions(screen.getByLabelText('起始阶段'), '报价')
    await user.type(screen.getByLabelText('开始时间'), '2026-12-20T10:00')
    await user.type(screen.getByLabelText('截止时间'), '2026-12-10T10:00')
    expect(screen.getByText('⚠ 开始时间晚于截止时间，请确认。')).toBeInTheDocument()
    await user.click(save)
    await waitFor(() => expect(router.state.location.pathname).toBe('/projects/new-1'))
    expect(ipc.callsOf('create_project')).toEqual([
      {
        input: {
          user_id: 'local-default',
          title: '年度合同',
          template: 'sales',
          stage: '报价',
          start_at: '2026-12-20T10:00',
          due_at: '2026-12-10T10:00',
        },
      },
    ])
  })

  it('keeps every field and shows the failure when saving fails', async () => {
    const user = userEvent.setup()
    open('/projects/new', { create_project: fail("Invalid parameter name: stage 'x' is not valid for template 'general'") })
    await user.type(await screen.findByLabelText('项目标题 *'), '留着')
    await user.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByRole('alert')).toHaveTextContent("保存失败Invalid parameter name: stage 'x' is not valid for template 'general'")
    expect(screen.getByLabelText('项目标题 *')).toHaveValue('留着')
    expect(screen.getByRole('button', { name: '保存' })).toBeEnabled()
  })
})

describe('ProjectEdit', () => {
  it('sends nothing for 保持不变 and untouched fields', async () => {
    const user = userEvent.setup()
    const p = { ...sales('p1', '沟通'), start_at: '2026-12-01T09:00', due_at: null }
    const { ipc, router } = open('/projects/p1/edit?from=/contacts', { get_project: p, update_project: p })
    const stage = await screen.findByLabelText('当前阶段')
    await waitFor(() => expect(stage).toBeEnabled())
    expect(stage).toHaveValue('沟通')
    expect(screen.getByLabelText('开始时间')).toHaveValue('2026-12-01T09:00')
    await user.selectOptions(stage, '保持不变')
    await user.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/projects/p1'))
    expect(ipc.callsOf('update_project')).toEqual([])
  })

  it('left open across a sync pass, sends only the typed title', async () => {
    const user = userEvent.setup()
    let p: Record<string, unknown> = { ...sales('p1', '沟通'), start_at: '2026-12-01T09:00', due_at: null }
    const { ipc } = open('/projects/p1/edit', {
      get_project: () => p,
      update_project: ({ input }: Args) => ({ ...p, ...(input as Args) }),
    })
    const title = await screen.findByLabelText(/项目标题/)
    await user.clear(title)
    await user.type(title, '年度合同（续）')
    // Another device moved the project on and set its due time.
    p = { ...p, stage: '报价', due_at: '2026-12-20T10:00' }
    ipc.emit('tandrel:sync-changed', { kinds: ['project'] })
    await waitFor(() => expect(ipc.callsOf('get_project').length).toBeGreaterThan(1))
    await user.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(ipc.callsOf('update_project')).toEqual([{ input: { id: 'p1', title: '年度合同（续）' } }]))
  })
})

describe('ProjectDetail', () => {
  it('draws the stepper, advances 报价 → 丢单, and offers no advance at the last stage', async () => {
    const user = userEvent.setup()
    let current = sales('p1', '报价')
    const { ipc } = open('/projects/p1', {
      get_project: () => current,
      update_project: ({ input }: Args) => {
        current = { ...current, stage: (input as Args).stage as string }
        return current
      },
    })
    expect(await screen.findByRole('heading', { name: '年度合同' })).toBeInTheDocument()
    expect(await screen.findByRole('button', { name: '推进到下一阶段：丢单' })).toBeInTheDocument()
    expect(screen.getByText('报价').closest('li')).toHaveAttribute('aria-current', 'step')
    await user.click(screen.getByRole('button', { name: '推进到下一阶段：丢单' }))
    expect(await screen.findByRole('button', { name: '推进到下一阶段：中标' })).toBeInTheDocument()
    expect(ipc.callsOf('update_project')).toEqual([{ input: { id: 'p1', stage: '丢单' } }])
    await user.click(screen.getByRole('button', { name: '推进到下一阶段：中标' }))
    await waitFor(() => expect(screen.queryByRole('button', { name: /推进到下一阶段/ })).toBeNull())
  })

  it('shows no advance for a stage outside the template, and failures in a banner', async () => {
    const user = userEvent.setup()
    open('/projects/p1?from=//evil.example', {
      get_project: sales('p1', '未知阶段'),
      delete_project: fail('database is locked'),
    })
    expect(await screen.findByRole('heading', { name: '年度合同' })).toBeInTheDocument()
    await waitFor(() => expect(screen.getAllByRole('listitem').some((li) => li.textContent === '线索')).toBe(true))
    expect(screen.queryByRole('button', { name: /推进到下一阶段/ })).toBeNull()
    expect(screen.getByRole('link', { name: '← 返回' })).toHaveAttribute('href', '/projects')
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    await user.click(screen.getByRole('button', { name: '删除' }))
    expect(confirm).toHaveBeenCalledWith(DELETE_CONFIRM)
    expect(await screen.findByRole('alert')).toHaveTextContent('删除失败：database is locked')
  })

  it('deletes after the confirmation and returns to a safe from', async () => {
    const user = userEvent.setup()
    const { ipc, router } = open('/projects/p1?from=/contacts/c1', { get_project: sales('p1', '线索'), delete_project: null })
    expect(await screen.findByRole('link', { name: '← 联系人' })).toHaveAttribute('href', '/contacts/c1')
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    await user.click(screen.getByRole('button', { name: '删除' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/contacts/c1'))
    expect(ipc.callsOf('delete_project')).toEqual([{ id: 'p1' }])
  })

  it('adds a member with a role, marks members 已添加, and edits a role', async () => {
    const user = userEvent.setup()
    const members: Args[] = [{ contact: contact('c1', { nickname: '张三', company: 'Acme' }), role: null, added_at: '2026-12-01 10:00:00' }]
    const { ipc } = open('/projects/p1', {
      get_project: sales('p1', '线索'),
      list_project_contacts: () => structuredClone(members),
      list_contacts: [[contact('c1', { nickname: '张三' }), contact('c2', { nickname: '李四' })], false],
      add_project_contact: ({ input }: Args) => {
        const i = input as Args
        const existing = members.find((m) => (m.contact as Args).id === i.contact_id)
        if (existing) existing.role = i.role
        else members.push({ contact: contact(i.contact_id as string, { nickname: '李四' }), role: i.role, added_at: '2026-12-02 10:00:00' })
        return null
      },
    })
    await user.click(await screen.findByRole('tab', { name: /联系人/ }))
    await user.click(screen.getByRole('button', { name: '+ 添加联系人' }))
    const candidates = await screen.findByRole('list', { name: '候选联系人' })
    await waitFor(() => expect(within(candidates).getByText('已添加')).toBeInTheDocument())
    const li = within(candidates).getByText('李四').closest('li')!
    await user.click(within(li).getByRole('button', { name: '技术顾问' }))
    await user.click(within(li).getByRole('button', { name: '添加 李四' }))
    await waitFor(() => expect(ipc.callsOf('add_project_contact')).toHaveLength(1))
    expect(ipc.callsOf('add_project_contact')[0]).toEqual({ input: { project_id: 'p1', contact_id: 'c2', role: '技术顾问' } })

    const list = await screen.findByRole('list', { name: '项目成员' })
    await waitFor(() => expect(within(list).getByRole('button', { name: '技术顾问 ✎' })).toBeInTheDocument())
    // Most recently added first.
    expect(within(list).getAllByRole('link').map((a) => a.textContent)).toEqual(['李四', '张三'])
    await user.click(within(list).getByRole('button', { name: '+ 角色' }))
    await user.click(within(list).getByRole('button', { name: '决策人' }))
    await waitFor(() => expect(ipc.callsOf('add_project_contact')).toHaveLength(2))
    expect(ipc.callsOf('add_project_contact')[1]).toEqual({ input: { project_id: 'p1', contact_id: 'c1', role: '决策人' } })
  })

  it('tells a failed member addition in an alert', async () => {
    const user = userEvent.setup()
    open('/projects/p1', {
      get_project: sales('p1', '线索'),
      list_contacts: [[contact('c2', { nickname: '李四' })], false],
      add_project_contact: fail('FOREIGN KEY constraint failed'),
    })
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await user.click(await screen.findByRole('tab', { name: /联系人/ }))
    await user.click(screen.getByRole('button', { name: '+ 添加联系人' }))
    await user.click(await screen.findByRole('button', { name: '添加 李四' }))
    await waitFor(() => expect(alert).toHaveBeenCalledWith('添加联系人失败：FOREIGN KEY constraint failed'))
  })

  it('counts every linked action and event from the backend and lists more on demand', async () => {
    const user = userEvent.setup()
    const rows = Array.from({ length: 250 }, (_, i) => action(`a${i}`, { title: `事项 ${i}`, status: i % 2 ? 'inbox' : 'open' }))
    const { ipc } = open('/projects/p1', {
      get_project: sales('p1', '线索'),
      list_actions: (args: { limit: number }) => rows.slice(0, args.limit),
      list_events: [],
      project_counts: { actions: { total: 250, inbox: 125, open: 125, waiting: 0, done: 0 }, events: { total: 130, coming: 4 } },
    })
    expect(await screen.findByRole('button', { name: '待办 250' })).toHaveTextContent('125 收件箱 · 125 进行中')
    expect(screen.getByRole('button', { name: '日程 4' })).toHaveTextContent('130 个总计 · 4 个即将到来')
    expect(screen.getByRole('tab', { name: /待办/ })).toHaveTextContent('250')
    const [call] = ipc.callsOf('project_counts') as { coming_after: string }[]
    expect(Date.now() - Date.parse(call.coming_after)).toBeGreaterThanOrEqual(86_400_000)
    await user.click(screen.getByRole('tab', { name: /待办/ }))
    const list = await screen.findByRole('list', { name: '关联待办' })
    expect(within(list).getAllByRole('link')).toHaveLength(100)
    await user.click(screen.getByRole('button', { name: '加载更多（还有 150 项）' }))
    await waitFor(() => expect(within(screen.getByRole('list', { name: '关联待办' })).getAllByRole('link')).toHaveLength(200))
    await user.click(screen.getByRole('button', { name: '加载更多（还有 50 项）' }))
    await waitFor(() => expect(within(screen.getByRole('list', { name: '关联待办' })).getAllByRole('link')).toHaveLength(250))
    expect(screen.queryByRole('button', { name: /加载更多/ })).toBeNull()
    expect(ipc.callsOf('list_actions').map((c) => (c as { limit: number }).limit)).toEqual([100, 200, 300])
  })

  it('overview cards count members, actions and coming events; tabs list them', async () => {
    const user = userEvent.setup()
    const soon = new Date(Date.now() + 3600_000).toISOString()
    const { ipc } = open('/projects/p1', {
      get_project: sales('p1', '线索'),
      list_actions: [action('a1', { title: '报价单', status: 'done', priority: 3 }), action('a2', { title: '回访', status: 'inbox' })],
      list_events: [event('e1', { title: '拜访', start_at: soon, location: '上海' }), event('e0', { title: '旧会', start_at: '2020-01-01T00:00:00.000Z' })],
    })
    expect(await screen.findByRole('button', { name: '待办 2' })).toHaveTextContent('1 收件箱 · 1 已完成')
    expect(screen.getByRole('button', { name: '日程 1' })).toHaveTextContent('2 个总计 · 1 个即将到来')
    expect(screen.getByRole('button', { name: '联系人 0' })).toHaveTextContent('项目里最重要的资产')
    expect(ipc.callsOf('list_actions')).toEqual([{ user_id: 'local-default', project_id: 'p1', archived: 'false', limit: 100 }])
    await user.click(screen.getByRole('button', { name: '待办 2' }))
    const actions = await screen.findByRole('list', { name: '关联待办' })
    expect(within(actions).getByText('报价单')).toHaveClass('item-card__title--done')
    expect(within(actions).getByText('优先级：高')).toBeInTheDocument()
    await user.click(screen.getByRole('tab', { name: /日程/ }))
    const events = await screen.findByRole('list', { name: '关联日程' })
    // Newest first, as the backend lists them.
    expect(within(events).getAllByRole('link').map((a) => a.getAttribute('href'))).toEqual([
      '/events/e1?from=%2Fprojects%2Fp1',
      '/events/e0?from=%2Fprojects%2Fp1',
    ])
  })

  it('counts and lists the project\'s past (archived) events, dimmed and marked, newest first', async () => {
    const user = userEvent.setup()
    const { ipc } = open('/projects/p1', {
      get_project: sales('p1', '线索'),
      list_actions: [],
      project_counts: { actions: { total: 0, inbox: 0, open: 0, waiting: 0, done: 0 }, events: { total: 6, coming: 0 } },
      list_events: [event('e5', { title: '第六次', start_at: '2026-11-01T02:00:00.000Z', archived_at: '2026-11-02T02:00:00.000Z' })],
    })
    await waitFor(() => expect(screen.getByRole('button', { name: '日程 0' })).toHaveTextContent('6 个总计 · 0 个即将到来'))
    await user.click(screen.getByRole('tab', { name: /日程/ }))
    const link = within(await screen.findByRole('list', { name: '关联日程' })).getByRole('link')
    expect(link).toHaveTextContent(/^📦 第六次/)
    expect(link).toHaveClass('search-row--archived')
    expect(ipc.callsOf('list_events')[0]).toMatchObject({ project_id: 'p1', archived: 'all', order: 'newest' })
  })
})
