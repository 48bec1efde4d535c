import { screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

vi.hoisted(() => {
  process.env.TZ = 'Asia/Shanghai'
})
import { routes } from '../../src/routes-config'
import { RECORD_KINDS, type RecordKind } from '../../src/utils/recordKinds'
import { contact, fail, LOCAL_USER } from '../support/fakeIpc'
import { renderApp } from '../support/renderApp'
import { forgetVisibility, holdClock, pass, setVisibility, until } from '../support/stillClock'

const HOUR = 3_600_000
const DAY = 24 * HOUR
const NOW = new Date(2026, 11, 13, 12, 0).getTime() // Sunday noon, Shanghai
const iso = (ms: number) => new Date(ms).toISOString()

const act = (id: string, dueIn: number, extra: Record<string, unknown> = {}) => ({
  id, user_id: 'local-default', title: `事项${id}`, status: 'open', priority: 1, category: null, due_at: iso(NOW + dueIn),
  contact_id: null, project_id: null, completed_at: null, archived_at: null, created_at: '', updated_at: '', deleted_at: null, ...extra,
})

// The backend's due list over the given rows: inbox or open, due before
// `before`, by priority then due time; the first `limit`, and the counts.
const dueOver = (rows: ReturnType<typeof act>[]) => (args: { before: string; now: string; limit?: number }) => {
  const due = rows
    .filter((a) => (a.status === 'inbox' || a.status === 'open') && a.due_at !== null && Date.parse(a.due_at) < Date.parse(args.before))
    .sort((x, y) => y.priority - x.priority || Date.parse(x.due_at as string) - Date.parse(y.due_at as string))
  return { items: due.slice(0, args.limit ?? 5), total: due.length, overdue: due.filter((a) => Date.parse(a.due_at as string) < Date.parse(args.now)).length }
}

const base = {
  due_actions: dueOver([act('a1', 30 * 60_000, { project_title: '新官网', contact_nickname: '老王' }), act('a2', -30 * HOUR)]),
  list_events: [{ id: 'e1', title: '周会', start_at: iso(NOW + 2 * HOUR), location: '三楼', contact_nickname: null }],
  list_interactions: [{ id: 'i1', occurred_at: iso(NOW - DAY), summary: '喝咖啡', source: 'event', channel: '面谈', contact_nickname: '小李' }],
  // The counter's figure comes from the backend's counts; a list of every
  // project would say 2 here.
  project_list_counts: { all: 604, active: 601, done: 3, templates: { general: 604 }, matching: 604 },
  list_projects: [{ id: 'p1', title: 'P', completed_at: null }, { id: 'p2', title: 'Q', completed_at: null }],
  keep_in_touch_due: { items: [contact('c1', { nickname: '阿强', importance: 'high', last_interaction_at: iso(NOW - 40 * DAY) })], total: 1 },
  list_notes: [[{ id: 'n1', title: '读书笔记', body: '正文', updated_at: iso(NOW - HOUR) }], false],
}

const counters = () => within(screen.getByRole('group', { name: '今日概览' }))

function openToday(handlers: Record<string, unknown> = {}) {
  return renderApp('/today', { table: routes, handlers: { ...base, ...handlers } })
}

describe('TodayPage', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'], now: NOW })
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('waits for the user before loading anything', async () => {
    const { ipc } = openToday({ get_local_user: () => new Promise(() => undefined) })
    expect(await screen.findByText('正在加载用户…')).toBeInTheDocument()
    expect(ipc.calls.map((c) => c.cmd).filter((c) => c !== 'get_local_user' && c !== 'take_pending_md_path')).toEqual([])
  })

  it('loads with the exact arguments and shows counters, rows and labels', async () => {
    const { ipc } = openToday()
    expect(await screen.findByText('事项a1')).toBeInTheDocument()
    expect(screen.getByText('2026年12月13日星期日')).toBeInTheDocument()
    // The end of the day after tomorrow (Shanghai), now, and now + 8 days.
    expect(ipc.callsOf('due_actions')).toEqual([{ user_id: 'local-default', before: '2026-12-15T16:00:00.000Z', now: iso(NOW), limit: 5 }])
    // Every event from now to the end of the day after tomorrow, not the first 10 from now.
    expect(ipc.callsOf('list_events')).toEqual([
      { user_id: 'local-default', start_after: iso(NOW), start_before: '2026-12-15T15:59:59.999Z', archived: 'false', limit: -1 },
    ])
    expect(ipc.callsOf('list_interactions')).toEqual([{ user_id: 'local-default', limit: 20 }])
    // The projects counter asks the backend how many are in progress; it loads no project.
    expect(ipc.callsOf('project_list_counts')).toEqual([{ user_id: 'local-default' }])
    expect(ipc.callsOf('list_projects')).toEqual([])
    expect(ipc.callsOf('keep_in_touch_due')).toEqual([{ user_id: 'local-default', before: iso(NOW + 8 * DAY), limit: 5 }])
    // No capped list is loaded to count or rank in the page.
    expect(ipc.callsOf('list_actions')).toEqual([])
    expect(ipc.callsOf('list_contacts')).toEqual([])
    const todo = counters().getByRole('link', { name: /待办/ })
    expect(todo).toHaveAttribute('href', '/actions?from=/today')
    expect(todo).toHaveTextContent('✅ 待办21 已过期')
    expect(counters().getByRole('link', { name: /日程/ })).toHaveTextContent('📅 日程1接下来 3 天')
    expect(counters().getByRole('link', { name: /项目/ })).toHaveTextContent('📁 项目601进行中')
    const todos = screen.getByRole('region', { name: '今日待办' })
    expect(within(todos).getByRole('link', { name: /事项a1/ })).toHaveTextContent('1 小时内')
    expect(within(todos).getByRole('link', { name: /事项a2/ })).toHaveTextContent('⏰事项a2已过期 1 天')
    expect(within(screen.getByRole('region', { name: '近期日程' })).getByRole('link', { name: /周会/ })).toHaveTextContent('今天 14:00')
    const suggestion = within(screen.getByRole('region', { name: '建议联系' })).getByRole('link', { name: /阿强/ })
    expect(suggestion).toHaveAttribute('href', '/contacts/c1?from=/today')
    expect(suggestion).toHaveTextContent('阿强上次 1 个月前❄️ 已逾期 10 天→')
    const recent = within(screen.getByRole('region', { name: '近期互动' })).getByRole('link', { name: /喝咖啡/ })
    expect(recent).toHaveTextContent('12/12喝咖啡📅 来自日程')
    expect(within(screen.getByRole('region', { name: '最近笔记' })).getByRole('link', { name: /读书笔记/ })).toBeInTheDocument()
  })

  it("heads every section and counter with its kind's icon from the record kinds table", async () => {
    openToday()
    await screen.findByText('事项a1')
    const heads = screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)
    const kinds: [RecordKind, string][] = [['action', '今日待办'], ['event', '近期日程'], ['contact', '建议联系'], ['interaction', '近期互动'], ['note', '最近笔记']]
    expect(heads).toEqual(kinds.map(([k, title]) => `${RECORD_KINDS[k].icon} ${title}`))
    const counterHeads = [...document.querySelectorAll('.today__counter-head')].map((h) => h.textContent)
    expect(counterHeads).toEqual((['action', 'event', 'project'] as RecordKind[]).map((k) => `${RECORD_KINDS[k].icon} ${RECORD_KINDS[k].label}`))
  })

  it.each([
    ['events before contacts', { list_events: fail('E1'), keep_in_touch_due: fail('C1') }, '加载失败：E1'],
    ['actions first', { list_interactions: fail('I1'), due_actions: fail('A1') }, '加载失败：A1'],
    ['contacts alone', { keep_in_touch_due: fail('C1') }, '加载失败：C1'],
  ])('a failed load replaces the page: %s', async (_n, handlers, text) => {
    openToday(handlers)
    expect(await screen.findByRole('alert')).toHaveTextContent(text)
    expect(screen.queryByRole('heading', { name: '今天' })).toBeNull()
  })

  it('failed projects and notes count as none', async () => {
    openToday({ project_list_counts: fail('P'), list_notes: fail('N') })
    expect(await screen.findByText('事项a1')).toBeInTheDocument()
    await waitFor(() => expect(counters().getByRole('link', { name: /项目/ })).toHaveTextContent('📁 项目0进行中'))
    expect(await screen.findByText('还没有笔记')).toBeInTheDocument()
  })

  it('ticking an action sends done with the completion time, stays on the page and reloads the actions', async () => {
    const user = userEvent.setup({ delay: null })
    const { ipc, router } = openToday({ update_action: (a: Record<string, unknown>) => a.input })
    const todos = await screen.findByRole('region', { name: '今日待办' })
    await within(todos).findByText('事项a2')
    const row = within(todos).getByText('事项a2').closest('.row-card') as HTMLElement
    await user.click(within(row).getByRole('button', { name: '标记完成' }))
    await waitFor(() => expect(ipc.callsOf('update_action')).toEqual([{ input: { id: 'a2', status: 'done', completed_at: iso(NOW) } }]))
    expect(router.state.location.pathname).toBe('/today')
    await waitFor(() => expect(ipc.callsOf('due_actions')).toHaveLength(2))
  })

  it('a failed tick changes nothing', async () => {
    const user = userEvent.setup({ delay: null })
    const { ipc } = openToday({ update_action: fail('nope') })
    const todos = await screen.findByRole('region', { name: '今日待办' })
    await user.click((await within(todos).findAllByRole('button', { name: '标记完成' }))[0])
    await waitFor(() => expect(ipc.callsOf('update_action')).toHaveLength(1))
    expect(within(todos).getByText('事项a1')).toBeInTheDocument()
    expect(ipc.callsOf('due_actions')).toHaveLength(1)
  })

  it('shows the empty states', async () => {
    openToday({
      due_actions: { items: [], total: 0, overdue: 0 },
      list_events: [],
      list_interactions: [],
      keep_in_touch_due: { items: [], total: 0 },
      list_notes: [[], false],
    })
    expect(await screen.findByText('🎉 今天没有到期的事')).toBeInTheDocument()
    expect(screen.getByText('最近没有日程')).toBeInTheDocument()
    expect(screen.getByText('近期没人该联系，享受吧 ☕')).toBeInTheDocument()
    expect(screen.getByText('最近 7 天没有互动')).toBeInTheDocument()
    expect(screen.getByText('还没有笔记')).toBeInTheDocument()
    expect(counters().getByRole('link', { name: /待办/ })).toHaveTextContent('全部按时')
  })

  it('counts every event of the next three days, beyond ten', async () => {
    const events = Array.from({ length: 14 }, (_, i) => ({ id: `e${i}`, title: `会 ${i}`, start_at: iso(NOW + (i + 1) * HOUR), location: null, contact_nickname: null }))
    openToday({ list_events: events })
    await screen.findByText('会 13')
    expect(counters().getByRole('link', { name: /日程/ })).toHaveTextContent('📅 日程14接下来 3 天')
  })

  it('with 300 current actions whose overdue ones a list by due time puts last, lists the overdue ones and counts them all', async () => {
    // 200 without a due time come first in a list by due time; the 100
    // after them include 60 overdue and 10 due tomorrow.
    const rows = [
      ...Array.from({ length: 200 }, (_, i) => act(`n${i}`, 0, { due_at: null, priority: 3 })),
      ...Array.from({ length: 60 }, (_, i) => act(`late${i}`, -(i + 2) * DAY, { priority: i % 3 === 0 ? 2 : 0 })),
      ...Array.from({ length: 10 }, (_, i) => act(`soon${i}`, DAY + i * HOUR, { priority: 1 })),
      ...Array.from({ length: 30 }, (_, i) => act(`later${i}`, (5 + i) * DAY, { priority: 3 })),
    ]
    openToday({ due_actions: dueOver(rows), list_actions: rows.slice(0, 200) })
    const todos = await screen.findByRole('region', { name: '今日待办' })
    // The five shown: the overdue ones of priority 2, the earliest due first.
    await within(todos).findByText('事项late57')
    const shown = within(todos)
      .getAllByRole('link')
      .filter((l) => l.getAttribute('href')?.startsWith('/actions/'))
      .map((l) => l.textContent)
    expect(shown).toEqual(['late57', 'late54', 'late51', 'late48', 'late45'].map((id) => `⏰事项${id}已过期 ${Number(id.slice(4)) + 2} 天`))
    expect(counters().getByRole('link', { name: /待办/ })).toHaveTextContent('✅ 待办7060 已过期')
  })
})

describe('TodayPage left open', () => {
  beforeEach(() => holdClock(NOW))
  afterEach(() => {
    vi.useRealTimers()
    forgetVisibility()
  })
  const asked = (ipc: { callsOf: (c: string) => unknown[] }) =>
    ['due_actions', 'list_events', 'list_interactions', 'project_list_counts', 'keep_in_touch_due', 'list_notes'].map((c) => ipc.callsOf(c).length)

  it('asks again when a shown due time passes: the action turns overdue', async () => {
    const { ipc } = openToday({ due_actions: dueOver([act('a1', 20_000)]) })
    await until(() => expect(screen.getByText('事项a1')).toBeInTheDocument())
    expect(counters().getByRole('link', { name: /待办/ })).toHaveTextContent('全部按时')
    await pass(20_000)
    expect(ipc.callsOf('due_actions')).toHaveLength(1)
    await pass(1)
    await until(() => expect(counters().getByRole('link', { name: /待办/ })).toHaveTextContent('1 已过期'))
    expect(ipc.callsOf('due_actions')).toHaveLength(2)
    expect(Date.parse((ipc.callsOf('due_actions')[1] as { now: string }).now)).toBe(NOW + 20_001)
    expect(screen.getByText('已过期 0 小时')).toBeInTheDocument()
  }, 60_000)

  it('asks every figure again each minute while visible, none while hidden, and at once when shown again', async () => {
    const { ipc } = openToday({ due_actions: dueOver([]), list_events: [] })
    await until(() => expect(screen.getByText('🎉 今天没有到期的事')).toBeInTheDocument())
    await until(() => expect(asked(ipc)).toEqual([1, 1, 1, 1, 1, 1]))
    await pass(59_999)
    expect(asked(ipc)).toEqual([1, 1, 1, 1, 1, 1])
    await pass(1)
    await until(() => expect(asked(ipc)).toEqual([2, 2, 2, 2, 2, 2]))
    setVisibility('hidden')
    await pass(5 * 60_000)
    expect(asked(ipc)).toEqual([2, 2, 2, 2, 2, 2])
    setVisibility('visible')
    await until(() => expect(asked(ipc)).toEqual([3, 3, 3, 3, 3, 3]))
  }, 60_000)

  it('shows the notes, interactions and actions a sync pass brought, at once', async () => {
    const notes = [{ id: 'n1', title: '读书笔记', body: '正文', updated_at: iso(NOW - HOUR) }]
    const talks = [...base.list_interactions]
    const rows = [act('a1', HOUR)]
    const { ipc } = openToday({ list_notes: () => [notes, false], list_interactions: () => talks, due_actions: (a: Parameters<ReturnType<typeof dueOver>>[0]) => dueOver(rows)(a) })
    await until(() => expect(screen.getByText('读书笔记')).toBeInTheDocument())
    notes.unshift({ id: 'n2', title: '另一台写的笔记', body: '', updated_at: iso(NOW - 60_000) })
    talks.unshift({ id: 'i2', occurred_at: iso(NOW - HOUR), summary: '同步来的电话', source: 'manual', channel: '电话', contact_nickname: '小王' })
    rows.push(act('a2', 2 * HOUR, { title: '同步来的待办' }))
    ipc.emit('tandrel:sync-changed', { kinds: ['note', 'interaction', 'action'] })
    await until(() => expect(screen.getByText('另一台写的笔记')).toBeInTheDocument())
    await until(() => expect(screen.getByText('同步来的电话')).toBeInTheDocument())
    await until(() => expect(screen.getByText('同步来的待办')).toBeInTheDocument())
  }, 60_000)
})

void LOCAL_USER
