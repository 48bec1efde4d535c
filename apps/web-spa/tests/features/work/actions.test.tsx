import { act, fireEvent, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { routes } from '../../../src/routes-config'
import { contact, fail } from '../../support/fakeIpc'
import { action, project } from '../../support/records'
import { renderApp } from '../../support/renderApp'
import { forgetVisibility, holdClock, pass, setVisibility, until } from '../../support/stillClock'
import { rowsPerGroup } from '../../../src/features/work/ActionsList'

const open = (path: string, handlers: Record<string, unknown>) =>
  renderApp(path, { table: routes, handlers: { archive_counts: { action: 3, event: 0, project: 0 }, list_note_backlinks: [], ...handlers } })

/** A handler whose answer waits until release() is called. */
function gated<T>(answer: (args: Record<string, unknown>) => T) {
  let release!: () => void
  const gate = new Promise<void>((r) => (release = r))
  return { handler: async (args: Record<string, unknown>) => (await gate, answer(args)), release }
}

const group = (name: RegExp) => screen.getByRole('region', { name })
const rowTitles = (region: HTMLElement) =>
  within(region).queryAllByRole('link').map((l) => l.textContent).filter((t) => t && t !== '✎')

// The pages are lazy chunks: load them once up front, so a busy machine's
// first transform does not eat a test's waiting time.
beforeAll(async () => {
  await Promise.all([
    import('../../../src/features/work/ActionsList'),
    import('../../../src/features/work/ActionDetail'),
    import('../../../src/features/work/ActionNew'),
    import('../../../src/features/work/ActionEdit'),
  ])
}, 60_000)

afterEach(() => {
  vi.useRealTimers()
})

describe('action list', () => {
  // The date stands at a minute's turn: the board's own reading of the
  // clock (a real minute away) never falls inside a test that counts calls.
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-12-13T02:00:00.000Z') })
  })
  it.each([
    // [rows per group, rows drawn in all, rows drawn per group]
    [[20, 20, 20, 20], 16, [16, 0, 0, 0]],
    [[5, 20, 0, 20], 16, [5, 11, 0, 0]],
    [[5, 20, 0, 20], 96, [5, 20, 0, 20]],
    [[0, 0, 0, 0], 16, [0, 0, 0, 0]],
  ])('draws first the rows that fit, group by group: %j within %i are %j', (sizes, rows, want) => {
    expect(rowsPerGroup(sizes, rows)).toEqual(want)
  })

  it('groups cancelled with done and unknown statuses with the inbox, and counts', async () => {
    open('/actions', {
      list_actions: [
        action('a', { title: '取消的', status: 'cancelled' }),
        action('b', { title: '奇怪的', status: 'someday' }),
        action('c', { title: '进行的', status: 'open', priority: 3 }),
        action('d', { title: '完成的', status: 'done' }),
      ],
    })
    // The first page render of the file also loads the list's chunk: allow a busy machine time.
    await screen.findByText('取消的', {}, { timeout: 20_000 })
    expect(rowTitles(group(/已完成/)).join()).toMatch(/取消的.*完成的|完成的.*取消的/)
    expect(rowTitles(group(/收件箱/))[0]).toContain('奇怪的')
    expect(rowTitles(group(/进行中/))[0]).toContain('进行的')
    expect(screen.getByText(/2 个待处理 · 2 个已完成/)).toBeInTheDocument()
    expect(screen.getByRole('link', { name: /📦 已归档 3 项/ })).toHaveAttribute('href', '/archive')
    expect(within(group(/等待中/)).getByText('(空 · 可拖入)')).toBeInTheDocument()
    expect(within(group(/等待中/)).getByText('拖到这里改状态')).toBeInTheDocument()
  })

  it('asks each group for its first 20 live actions in the board\'s order, and shows a failed load as one banner', async () => {
    const { ipc } = open('/actions', { list_actions: fail('disk gone') })
    expect(await screen.findByText('加载待办失败：disk gone')).toBeInTheDocument()
    expect(ipc.callsOf('list_actions').slice(0, 4)).toEqual(
      ['inbox', 'open', 'waiting', 'done'].map((group) => ({
        user_id: 'local-default',
        archived: 'false',
        group,
        order: 'board',
        priority: null,
        search: null,
        limit: 20,
      })),
    )
  })

  it('counts from the backend over every action and lists each group 20 at a time with 加载更多', async () => {
    // 330 live actions: 250 in the inbox, of which 40 overdue; 60 open; 20 done today.
    const DAY = 86_400_000
    const rows = [
      ...Array.from({ length: 250 }, (_, i) =>
        action(`i${i}`, { title: `收 ${i}`, status: 'inbox', priority: i % 4, due_at: i < 40 ? new Date(Date.now() - DAY).toISOString() : null }),
      ),
      ...Array.from({ length: 60 }, (_, i) => action(`o${i}`, { title: `进 ${i}`, status: 'open', priority: 3 })),
      ...Array.from({ length: 20 }, (_, i) => action(`d${i}`, { title: `完 ${i}`, status: 'done', completed_at: new Date().toISOString() })),
    ]
    const groupOf = (status: string) => (status === 'inbox' || status === 'open' || status === 'waiting' || status === 'done' ? status : 'inbox')
    const { ipc } = open('/actions', {
      list_actions: (a: { group: string; priority: number | null; limit: number }) =>
        rows.filter((r) => groupOf(r.status) === a.group && (a.priority === null || r.priority === a.priority)).slice(0, a.limit),
      action_board_counts: (a: { priority: number | null }) => {
        const kept = rows.filter((r) => a.priority === null || r.priority === a.priority)
        const size = (g: string) => kept.filter((r) => groupOf(r.status) === g).length
        const late = kept.filter((r) => r.status === 'inbox' && r.due_at !== null).length
        return {
          groups: { inbox: { count: size('inbox'), overdue: late }, open: { count: size('open'), overdue: 0 }, waiting: { count: 0, overdue: 0 }, done: { count: size('done'), overdue: 0 } },
          overdue: late,
          done_today: size('done'),
          all: rows.length,
          priorities: { 0: 63, 1: 63, 2: 62, 3: 122 },
        }
      },
    })
    await screen.findByText('收 0', {}, { timeout: 20_000 })
    await waitFor(() => expect(screen.getByText(/310 个待处理 · 20 个已完成/)).toBeInTheDocument())
    expect(screen.getByText('40 已过期')).toBeInTheDocument()
    const inbox = group(/收件箱/)
    expect(within(inbox).getByText('250')).toBeInTheDocument()
    expect(within(inbox).getByText('40 过期')).toBeInTheDocument()
    // The first screenful is drawn with the page, each group's 20 rows just after.
    await waitFor(() => expect(inbox.querySelectorAll('li[data-action-id]')).toHaveLength(20))
    const status = screen.getByRole('region', { name: '状态' })
    expect(within(status).getByRole('button', { name: /收件箱/ })).toHaveTextContent('250')
    const progress = screen.getByRole('region', { name: '今天进度' })
    expect(within(progress).getByText('已完成 20')).toBeInTheDocument()
    expect(within(progress).getByText('6%')).toBeInTheDocument()
    expect(within(screen.getByRole('region', { name: '优先级' })).getByRole('button', { name: /全部/ })).toHaveTextContent('330')
    for (const shown of [40, 60, 80]) {
      await userEvent.click(within(inbox).getByRole('button', { name: `加载更多（还有 ${270 - shown} 项）` }))
      await waitFor(() => expect(inbox.querySelectorAll('li[data-action-id]')).toHaveLength(shown))
    }
    expect((ipc.callsOf('list_actions') as { group: string; limit: number }[]).filter((c) => c.group === 'inbox').map((c) => c.limit)).toEqual([20, 40, 60, 80])
    // The open group's 60 rows come in three pages; then no more is offered.
    const open60 = group(/进行中/)
    for (const left of [40, 20]) {
      await userEvent.click(within(open60).getByRole('button', { name: `加载更多（还有 ${left} 项）` }))
      await waitFor(() => expect(open60.querySelectorAll('li[data-action-id]')).toHaveLength(60 - left + 20))
    }
    expect(within(open60).queryByRole('button', { name: /加载更多/ })).toBeNull()
    // A priority filter asks again, from each group's first rows, and counts under it.
    await userEvent.click(within(screen.getByRole('region', { name: '优先级' })).getByRole('button', { name: /高/ }))
    await waitFor(() => expect(within(group(/收件箱/)).getByText('62')).toBeInTheDocument())
    expect(ipc.callsOf('action_board_counts').at(-1)).toMatchObject({ priority: 3, search: null })
    // 300 rows drawn in the test's document: slow on a busy two-core machine.
  }, 60_000)

  it('filters by priority and says so when nothing matches', async () => {
    open('/actions', { list_actions: [action('a', { title: '高的', priority: 3 }), action('b', { title: '低的', priority: 1 })] })
    await screen.findByText('高的')
    const panel = screen.getByRole('region', { name: '优先级' })
    await userEvent.click(within(panel).getByRole('button', { name: /高/ }))
    expect(screen.queryByText('低的')).toBeNull()
    expect(screen.getByText('高的')).toBeInTheDocument()
    await userEvent.click(within(panel).getByRole('button', { name: /中/ }))
    expect(screen.getByText('没有匹配的待办')).toBeInTheDocument()
    expect(screen.getByText('试试切到「全部」优先级。')).toBeInTheDocument()
  })

  it('searches title, category and contact 200 ms after the last keystroke', async () => {
    open('/actions', {
      list_actions: [action('a', { title: '写周报', category: '工作' }), action('b', { title: '吃饭', contact_nickname: '老王', contact_id: 'c1' })],
    })
    await screen.findByText('写周报')
    // Every timer now, from the date's own fake.
    vi.useRealTimers()
    vi.useFakeTimers()
    const field = screen.getByRole('textbox', { name: '搜索待办' })
    fireEvent.change(field, { target: { value: '老' } })
    act(() => vi.advanceTimersByTime(150))
    fireEvent.change(field, { target: { value: ' 老王 ' } })
    act(() => vi.advanceTimersByTime(199))
    expect(screen.getByText('写周报')).toBeInTheDocument()
    act(() => vi.advanceTimersByTime(1))
    expect(screen.queryByText('写周报')).toBeNull()
    expect(screen.getByText('吃饭')).toBeInTheDocument()
    fireEvent.change(field, { target: { value: '没有这个' } })
    act(() => vi.advanceTimersByTime(200))
    expect(screen.getByText('换个关键词试试。')).toBeInTheDocument()
  })

  it('ticks at once, sends done with a time, and puts the row back when the call fails', async () => {
    const g = gated(() => fail('locked'))
    const { ipc } = open('/actions', { list_actions: [action('w', { title: '等人回复', status: 'waiting' })], update_action: g.handler })
    await screen.findByText('等人回复')
    await userEvent.click(screen.getByRole('checkbox', { name: '标记完成' }))
    // Optimistic: already in the done group, the box disabled while the call runs.
    expect(rowTitles(group(/已完成/))).toEqual(['等人回复'])
    expect(screen.getByRole('checkbox', { name: '标记未完成' })).toBeDisabled()
    const sent = ipc.callsOf('update_action')[0] as { input: Record<string, unknown> }
    expect(sent.input).toMatchObject({ id: 'w', status: 'done' })
    expect(String(sent.input.completed_at)).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
    g.release()
    await waitFor(() => expect(rowTitles(group(/等待中/))).toEqual(['等人回复']))
    expect(screen.getByRole('checkbox', { name: '标记完成' })).toBeEnabled()
  })

  it('unticking a done row makes it open with no completion time, and keeps the answer', async () => {
    const { ipc } = open('/actions', {
      list_actions: [action('d', { title: '做完了', status: 'done', completed_at: '2026-01-01T00:00:00.000Z' })],
      update_action: (args: { input: { id: string } }) => action(args.input.id, { title: '做完了', status: 'open' }),
    })
    await screen.findByText('做完了')
    await userEvent.click(screen.getByRole('checkbox', { name: '标记未完成' }))
    expect(ipc.callsOf('update_action')).toEqual([{ input: { id: 'd', status: 'open', completed_at: null } }])
    await waitFor(() => expect(rowTitles(group(/进行中/))).toEqual(['做完了']))
  })

  it('deletes after confirming, and restores the row when the delete fails', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    const g = gated(() => fail('nope'))
    open('/actions', { list_actions: [action('x', { title: '删我' })], delete_action: g.handler })
    await screen.findByText('删我')
    await userEvent.click(screen.getByRole('button', { name: '删除' }))
    expect(confirm).toHaveBeenCalledWith('确定要删除「删我」吗？')
    expect(screen.queryByText('删我')).toBeNull()
    g.release()
    expect(await screen.findByText('删我')).toBeInTheDocument()
  })

  it('keeps folded groups across visits, and a broken stored value unfolds all', async () => {
    const list = [action('o', { title: '开着的', status: 'open' })]
    const first = open('/actions', { list_actions: list })
    await screen.findByText('开着的')
    await userEvent.click(within(group(/进行中/)).getByRole('button', { expanded: true }))
    expect(screen.queryByText('开着的')).toBeNull()
    expect(JSON.parse(localStorage.getItem('tandrel:actions:collapsed')!)).toEqual(['open'])
    first.unmount()

    const second = open('/actions', { list_actions: list })
    await screen.findByRole('region', { name: /进行中/ })
    await waitFor(() => expect(within(group(/进行中/)).getByRole('button', { expanded: false })).toBeInTheDocument())
    expect(screen.queryByText('开着的')).toBeNull()
    // "进行中" in the status panel: that group open, the three others folded; then 展开全部.
    const panel = screen.getByRole('region', { name: '状态' })
    await userEvent.click(within(panel).getByRole('button', { name: /进行中/ }))
    expect(screen.getByText('开着的')).toBeInTheDocument()
    expect(JSON.parse(localStorage.getItem('tandrel:actions:collapsed')!).sort()).toEqual(['done', 'inbox', 'waiting'])
    await userEvent.click(within(panel).getByRole('button', { name: '● 展开全部' }))
    expect(JSON.parse(localStorage.getItem('tandrel:actions:collapsed')!)).toEqual([])
    second.unmount()

    localStorage.setItem('tandrel:actions:collapsed', '{"open":true}')
    open('/actions', { list_actions: list })
    expect(await screen.findByText('开着的')).toBeInTheDocument()
  })

  it('shows the empty list', async () => {
    open('/actions', { list_actions: [] })
    expect(await screen.findByText('还没有待办')).toBeInTheDocument()
    expect(screen.getByText('从一件具体的小事开始。')).toBeInTheDocument()
    expect(screen.getAllByRole('link', { name: '+ 新建待办' })[0]).toHaveAttribute('href', '/actions/new?from=%2Factions')
  })
})

const baseHandlers = {
  list_contacts: [[contact('c1')], false],
  list_projects: [project('p1', '发布会')],
  get_project: project('p1', '发布会'),
}

describe('action list left open', () => {
  // A minute's turn, local time in any zone with whole-minute offsets.
  const T0 = Date.parse('2026-12-13T02:00:00.000Z')
  afterEach(forgetVisibility)

  /** The backend over `rows`: each group's rows, and figures counted at the `now` each call sends. */
  const board = (rows: ReturnType<typeof action>[]) => {
    const groupOf = (s: string) => (['inbox', 'open', 'waiting', 'done'].includes(s) ? s : 'inbox')
    const late = (a: ReturnType<typeof action>, now: number) => a.status !== 'done' && a.due_at !== null && Date.parse(a.due_at) < now
    return {
      list_actions: (a: { group: string }) => rows.filter((r) => groupOf(r.status) === a.group),
      action_board_counts: (a: { now: string }) => {
        const now = Date.parse(a.now)
        const g = (name: string) => {
          const of = rows.filter((r) => groupOf(r.status) === name)
          return { count: of.length, overdue: of.filter((r) => late(r, now)).length }
        }
        return {
          groups: { inbox: g('inbox'), open: g('open'), waiting: g('waiting'), done: g('done') },
          overdue: rows.filter((r) => (r.status === 'inbox' || r.status === 'open') && late(r, now)).length,
          done_today: 0,
          all: rows.length,
          priorities: { 0: rows.length, 1: 0, 2: 0, 3: 0 },
        }
      },
    }
  }

  it('turns an action overdue as its due time passes, shows a pass\'s rows at once and rows written elsewhere at the minute\'s turn', async () => {
    holdClock(T0)
    const rows = [action('s', { title: '快到期', status: 'open', due_at: new Date(T0 + 20_000).toISOString() })]
    const { ipc } = open('/actions', board(rows))
    await until(() => expect(screen.getByText('快到期')).toBeInTheDocument())
    await until(() => expect(screen.getByText(/1 个待处理/)).toBeInTheDocument())
    const counted = () => ipc.callsOf('action_board_counts').length
    expect(counted()).toBe(1)
    expect(screen.queryByText('1 已过期')).toBeNull()
    await pass(20_000)
    expect(screen.queryByText('1 已过期')).toBeNull()
    // Just past the shown due time the figures are asked again, at the new time.
    await pass(1)
    await until(() => expect(screen.getByText('1 已过期')).toBeInTheDocument())
    expect(within(group(/进行中/)).getByText('1 过期')).toBeInTheDocument()
    expect(counted()).toBe(2)
    expect(Date.parse(String(ipc.callsOf('action_board_counts')[1].now))).toBe(T0 + 20_001)
    // A sync pass brought an action: shown at once.
    rows.push(action('p', { title: '同步来的' }))
    ipc.emit('tandrel:sync-changed', { kinds: ['action'] })
    await until(() => expect(screen.getByText('同步来的')).toBeInTheDocument())
    // Another program wrote one to the same data: shown at the minute's turn.
    rows.push(action('d', { title: '别处写的' }))
    await pass(60_000 - 20_001 - 1)
    expect(screen.queryByText('别处写的')).toBeNull()
    await pass(1)
    await until(() => expect(screen.getByText('别处写的')).toBeInTheDocument())
    await until(() => expect(screen.getByText(/3 个待处理/)).toBeInTheDocument())
  }, 60_000)

  it('asks nothing while hidden, and at once when shown again', async () => {
    holdClock(T0)
    const rows = [action('a', { title: '一件事' })]
    const { ipc } = open('/actions', board(rows))
    await until(() => expect(screen.getByText('一件事')).toBeInTheDocument())
    await until(() => expect(ipc.callsOf('action_board_counts')).toHaveLength(1))
    const asked = () => [ipc.callsOf('list_actions').length, ipc.callsOf('action_board_counts').length]
    const before = asked()
    setVisibility('hidden')
    rows.push(action('b', { title: '藏着时写的' }))
    await pass(5 * 60_000)
    expect(asked()).toEqual(before)
    setVisibility('visible')
    await until(() => expect(screen.getByText('藏着时写的')).toBeInTheDocument())
    expect(asked()).toEqual([before[0] + 4, before[1] + 1])
  }, 60_000)

  it('the rows\' due labels follow the day: at midnight today\'s row becomes overdue', async () => {
    // 23:59:30 local time.
    const late = new Date(2026, 11, 13, 23, 59, 30).getTime()
    holdClock(late)
    const dueAt = new Date(2026, 11, 13, 23, 59, 50)
    open('/actions', board([action('t', { title: '今晚交', status: 'open', due_at: dueAt.toISOString() })]))
    const row = () => screen.getByText('今晚交').closest('.row-card') as HTMLElement
    await until(() => expect(row()).toHaveClass('row-card--today'))
    await pass(30_000)
    await until(() => expect(row()).toHaveClass('row-card--overdue'))
    expect(within(row()).getByText('12/13 已过期')).toBeInTheDocument()
  }, 60_000)
})

describe('a new action saved from the board', () => {
  const scrolled: Element[] = []
  const how: unknown[] = []
  beforeEach(() => {
    scrolled.length = 0
    how.length = 0
    // The test's document lays nothing out: the row asked to come into view is recorded.
    Element.prototype.scrollIntoView = function (this: Element, arg?: unknown) {
      scrolled.push(this)
      how.push(arg)
    }
  })
  afterEach(() => {
    delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView
    delete (window as { matchMedia?: unknown }).matchMedia
  })

  /** The board's backend: `rows` by group, each group's first `limit`; the new action is made in `made`'s group. */
  const boardWith = (rows: ReturnType<typeof action>[], made: ReturnType<typeof action>) => {
    const stored = [...rows]
    return {
      ...baseHandlers,
      list_actions: (a: { group: string; limit: number }) => stored.filter((r) => r.status === a.group).slice(0, a.limit),
      create_action: () => {
        stored.push(made)
        return made
      },
      get_action: (a: { id: string }) => stored.find((r) => r.id === a.id) ?? fail('not found'),
    }
  }
  const many = (status: string, n: number) => Array.from({ length: n }, (_, i) => action(`${status}${i}`, { title: `${status} 第${i}件`, status, priority: 3 }))

  it.each([
    ['among the rows the board reads', [...many('inbox', 5), ...many('open', 30)]],
    // Its group's first rows are others: it is read alone and shown first in its group.
    ['beyond the rows the board reads', [...many('inbox', 5), ...many('open', 30), ...many('waiting', 25)]],
  ])('comes into view on return, marked and focused (%s)', async (_case, rows) => {
    const made = action('new1', { title: '刚写的待办', status: 'waiting', priority: 0 })
    const { router } = open('/actions', boardWith(rows, made))
    await screen.findByText('inbox 第0件', {}, { timeout: 20_000 })
    await userEvent.click(screen.getAllByRole('link', { name: '+ 新建待办' })[0])
    await userEvent.type(await screen.findByRole('textbox', { name: '标题 *' }), '刚写的待办')
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/actions'))
    const row = await waitFor(() => {
      const li = document.querySelector('li[data-action-id="new1"]')
      expect(li).not.toBeNull()
      return li as HTMLElement
    })
    await waitFor(() => expect(scrolled).toContain(row))
    expect(how).toEqual([{ block: 'center', behavior: 'smooth' }])
    expect(group(/等待中/).querySelector('li[data-action-id]')).toBe(row)
    expect(row.querySelector('.action-row')).toHaveClass('action-row--new')
    expect(within(row).getByRole('link', { name: /刚写的待办/ })).toHaveFocus()
    // Shown once: the history entry no longer names it, so coming back to it later marks nothing.
    expect(router.state.location.state).toBeNull()
  }, 60_000)

  it('unfolds its group when that group was folded, and comes without motion when motion is reduced', async () => {
    window.matchMedia = ((q: string) => ({ matches: q === '(prefers-reduced-motion: reduce)' })) as unknown as typeof window.matchMedia
    localStorage.setItem('tandrel:actions:collapsed', JSON.stringify(['waiting']))
    const made = action('new2', { title: '折起来的组里', status: 'waiting' })
    open('/actions/new?from=%2Factions', boardWith(many('inbox', 3), made))
    await userEvent.type(await screen.findByRole('textbox', { name: '标题 *' }), '折起来的组里')
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    const row = await screen.findByText('折起来的组里', {}, { timeout: 20_000 })
    await waitFor(() => expect(scrolled).toContain(row.closest('li')))
    expect(how).toEqual([{ block: 'center', behavior: 'auto' }])
    expect(within(group(/等待中/)).getByRole('button', { name: /等待中/ })).toHaveAttribute('aria-expanded', 'true')
  }, 60_000)
})

describe('action forms', () => {
  it('creates a done action with a completion time and returns to "from"', async () => {
    const { ipc, router } = open('/actions/new?from=/projects/p1&projectId=p1', {
      ...baseHandlers,
      create_action: (args: { input: Record<string, unknown> }) => action('n', args.input as never),
    })
    expect(await screen.findByRole('heading', { name: '为「发布会」新建待办' })).toBeInTheDocument()
    expect(screen.getByRole('link', { name: '发布会' })).toHaveAttribute('href', '/projects/p1?from=%2Fprojects%2Fp1')
    await userEvent.type(screen.getByRole('textbox', { name: '标题 *' }), '  订场地 ')
    await userEvent.selectOptions(screen.getByRole('combobox', { name: '状态' }), 'done')
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/projects/p1'))
    const input = (ipc.callsOf('create_action')[0] as { input: Record<string, unknown> }).input
    expect(input).toMatchObject({ user_id: 'local-default', title: '订场地', status: 'done', priority: 0, category: null, due_at: null, contact_id: null, project_id: 'p1' })
    expect(String(input.completed_at)).toMatch(/Z$/)
  })

  it('a new action that is not done sends no completion time', async () => {
    const { ipc } = open('/actions/new', { ...baseHandlers, create_action: action('n') })
    await userEvent.type(await screen.findByRole('textbox', { name: '标题 *' }), '打电话')
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(ipc.callsOf('create_action')).toHaveLength(1))
    expect((ipc.callsOf('create_action')[0] as { input: object }).input).not.toHaveProperty('completed_at')
  })

  it.each([
    ['open', 'done', 'now'],
    ['done', 'open', null],
    ['done', 'done', 'absent'],
    ['inbox', 'waiting', 'absent'],
  ])('edit %s → %s sends completed_at %s', async (stored, next, want) => {
    const { ipc } = open('/actions/a1/edit', {
      ...baseHandlers,
      get_action: action('a1', { title: '旧', status: stored, completed_at: stored === 'done' ? '2026-01-01T00:00:00.000Z' : null }),
      update_action: action('a1'),
    })
    fireEvent.change(await screen.findByDisplayValue('旧'), { target: { value: '新' } })
    await userEvent.selectOptions(screen.getByRole('combobox', { name: '状态' }), next)
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(ipc.callsOf('update_action')).toHaveLength(1))
    const input = (ipc.callsOf('update_action')[0] as { input: Record<string, unknown> }).input
    if (want === 'absent') expect(input).not.toHaveProperty('completed_at')
    else if (want === null) expect(input.completed_at).toBeNull()
    else expect(String(input.completed_at)).toMatch(/Z$/)
    expect(input).not.toHaveProperty('archived_at')
  })

  it('a status set in the list is what the edit form shows and saves, never an older cached copy', async () => {
    let stored = action('w', { title: '写周报', status: 'open' })
    const reads = gated(() => stored)
    const { ipc, router } = open('/actions/w', {
      ...baseHandlers,
      list_actions: () => [stored],
      get_action: () => stored,
      update_action: (args: { input: Record<string, unknown> }) => (stored = { ...stored, ...args.input }),
    })
    expect(await screen.findByText('写周报')).toBeInTheDocument() // the page caches its copy
    await act(() => router.navigate('/actions'))
    await userEvent.click(await screen.findByRole('checkbox', { name: '标记完成' }))
    await waitFor(() => expect(rowTitles(group(/已完成/))).toEqual(['写周报']))
    await waitFor(() => expect(screen.getByRole('checkbox', { name: '标记未完成' })).toBeEnabled())

    // The backend's row moves on meanwhile; the form waits for it.
    stored = { ...stored, title: '写周报（改）' }
    ipc.handlers.get_action = reads.handler
    await act(() => router.navigate('/actions/w/edit'))
    await screen.findByText('加载中')
    expect(screen.queryByRole('combobox', { name: '状态' })).not.toBeInTheDocument()
    reads.release()
    expect(await screen.findByDisplayValue('写周报（改）')).toBeInTheDocument()
    expect(screen.getByRole('combobox', { name: '状态' })).toHaveValue('done')
    fireEvent.change(screen.getByDisplayValue('写周报（改）'), { target: { value: '写周报（定稿）' } })
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(ipc.callsOf('update_action')).toHaveLength(2))
    // Only the typed title goes: the status the list set stays as it is.
    expect((ipc.callsOf('update_action')[1] as { input: Record<string, unknown> }).input).toEqual({ id: 'w', title: '写周报（定稿）' })
  })

  it('keeps an unknown status and priority, and sends only the cleared fields, as null', async () => {
    const { ipc } = open('/actions/a1/edit', {
      ...baseHandlers,
      get_action: action('a1', { title: '怪', status: 'cancelled', priority: 5, category: '读书', due_at: '2026-12-05T06:30:00.000Z', contact_id: 'c1', project_id: 'p1' }),
      update_action: action('a1'),
    })
    await screen.findByDisplayValue('怪')
    expect(screen.getByRole('combobox', { name: '状态' })).toHaveValue('cancelled')
    expect(screen.getByRole('combobox', { name: '优先级' })).toHaveValue('5')
    fireEvent.change(screen.getByLabelText('截止时间'), { target: { value: '' } })
    await userEvent.click(screen.getAllByRole('button', { name: '清除' })[0])
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(ipc.callsOf('update_action')).toHaveLength(1))
    const input = (ipc.callsOf('update_action')[0] as { input: Record<string, unknown> }).input
    expect(input).toEqual({ id: 'a1', due_at: null, project_id: null })
  })

  it('a failed save shows the banner and keeps the fields', async () => {
    open('/actions/new', { ...baseHandlers, create_action: fail('title too long') })
    await userEvent.type(await screen.findByRole('textbox', { name: '标题 *' }), '试试')
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    const banner = await screen.findByRole('alert')
    expect(banner).toHaveTextContent('保存失败title too long')
    expect(screen.getByRole('textbox', { name: '标题 *' })).toHaveValue('试试')
  })

  it('an IME Enter in the custom category neither sets it nor submits the form', async () => {
    const { ipc } = open('/actions/new', { ...baseHandlers, create_action: action('n') })
    await userEvent.type(await screen.findByRole('textbox', { name: '标题 *' }), '学点东西')
    await userEvent.click(screen.getByTitle('切换分类'))
    await userEvent.click(screen.getByRole('button', { name: /自定义/ }))
    const name = screen.getByRole('textbox', { name: '自定义分类名称' })
    fireEvent.change(name, { target: { value: '读书' } })
    fireEvent.keyDown(name, { key: 'Enter', isComposing: true })
    expect(ipc.callsOf('create_action')).toHaveLength(0)
    fireEvent.keyDown(name, { key: 'Enter' })
    expect(ipc.callsOf('create_action')).toHaveLength(0)
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(ipc.callsOf('create_action')).toHaveLength(1))
    expect((ipc.callsOf('create_action')[0] as { input: { category: string } }).input.category).toBe('读书')
  })

  it('reaches projects beyond the first 500: the edit form shows such a link, and the picker asks the backend', async () => {
    const first500 = Array.from({ length: 500 }, (_, i) => project(`p${i}`, `项目 ${i}`))
    const far = project('p700', '远方的项目')
    const other = project('p800', '远方的另一个')
    const { ipc } = open('/actions/a1/edit', {
      ...baseHandlers,
      list_projects: first500,
      get_project: (args: { id: string }) => (args.id === 'p700' ? far : Promise.reject('Query returned no rows')),
      get_action: action('a1', { title: '远的', project_id: 'p700' }),
      search: (args: { query: string }) => ({ contacts: [], interactions: [], events: [], actions: [], notes: [], projects: [far, other].filter((p) => p.title.includes(args.query)) }),
      update_action: action('a1'),
    })
    await screen.findByDisplayValue('远的')
    const picker = screen.getByRole('combobox', { name: '关联项目' })
    await waitFor(() => expect(picker).toHaveAttribute('placeholder', '远方的项目'))
    expect(screen.getByRole('link', { name: '远方的项目' }).getAttribute('href')).toMatch(/^\/projects\/p700\?/)
    await userEvent.click(picker)
    await userEvent.type(picker, '另一个')
    await userEvent.click(await screen.findByRole('option', { name: /远方的另一个/ }))
    expect(ipc.callsOf('search').at(-1)).toMatchObject({ query: '另一个', include_archived: false })
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(ipc.callsOf('update_action')).toHaveLength(1))
    expect((ipc.callsOf('update_action')[0] as { input: Record<string, unknown> }).input).toMatchObject({ project_id: 'p800' })
  })

  it('shows a chosen contact that is not on the first page', async () => {
    open('/actions/new?contactId=far', { ...baseHandlers, get_contact: contact('far', { nickname: '远方' }) })
    await waitFor(() => expect(screen.getByRole('combobox', { name: '关联联系人' })).toHaveValue('远方'))
  })
})

describe('action detail', () => {
  it('shows the fields, marks done with a time, and backs to the list', async () => {
    const { ipc } = open('/actions/a1?from=/actions', {
      get_action: action('a1', { title: '寄合同', status: 'waiting', priority: 2, category: '工作', contact_id: 'c1', contact_nickname: '老王', project_id: 'p1' }),
      get_project: project('p1', '发布会'),
      update_action: action('a1', { status: 'done' }),
    })
    expect(await screen.findByText('寄合同')).toBeInTheDocument()
    expect(screen.getByRole('link', { name: '← 待办列表' })).toHaveAttribute('href', '/actions')
    expect(screen.getByRole('link', { name: '编辑' })).toHaveAttribute('href', '/actions/a1/edit?from=%2Factions')
    expect(screen.getByText('💼 工作')).toBeInTheDocument()
    expect(await screen.findByText('发布会')).toBeInTheDocument()
    // In the design's success style, not the accent button recoloured.
    expect(screen.getByRole('button', { name: '✓ 标记完成' })).toHaveClass('btn', 'btn--success')
    await userEvent.click(screen.getByRole('button', { name: '✓ 标记完成' }))
    await waitFor(() => expect(ipc.callsOf('update_action')).toHaveLength(1))
    const input = (ipc.callsOf('update_action')[0] as { input: Record<string, unknown> }).input
    expect(input).toMatchObject({ id: 'a1', status: 'done' })
    expect(Object.keys(input).sort()).toEqual(['completed_at', 'id', 'status'])
  })

  it('reopening an archived done action brings it back from the archive, and says it is archived until then', async () => {
    const { ipc } = open('/actions/a1', {
      get_action: action('a1', { title: '旧事', status: 'done', completed_at: '2025-01-01T00:00:00.000Z', archived_at: '2025-02-01T00:00:00.000Z' }),
      update_action: (args: { input: { id: string } }) => action(args.input.id, { title: '旧事', status: 'open' }),
    })
    expect(await screen.findByText('旧事')).toBeInTheDocument()
    expect(screen.getByText(/已归档/)).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: '↺ 重新打开' }))
    await waitFor(() => expect(ipc.callsOf('update_action')).toHaveLength(1))
    expect(ipc.callsOf('update_action')[0]).toEqual({ input: { id: 'a1', status: 'open', completed_at: null, archived_at: null } })
  })

  it('shows the detail sections only on the detail tab', async () => {
    open('/actions/a1?tab=graph', {
      get_action: action('a1', { title: '看图' }),
      entity_graph: { center_type: 'action', center_id: 'a1', depth: 1, nodes: [], edges: [] },
    })
    expect(await screen.findByText('看图')).toBeInTheDocument()
    expect(screen.queryByRole('region', { name: '详情' })).toBeNull()
    expect(screen.queryByRole('button', { name: '✓ 标记完成' })).toBeNull()
  })

  it.each([
    ['//evil.example', '/actions', '← 返回', '/actions/a1'],
    ['/projects/p1', '/projects/p1', '← 项目', '/projects/p1'],
    [null, '/actions', '← 返回', '/actions/a1'],
  ])('from %j: back to %s', async (from, to, label, editFrom) => {
    open(`/actions/a1${from ? `?from=${encodeURIComponent(from)}` : ''}`, { get_action: action('a1', { status: 'done' }) })
    expect(await screen.findByRole('link', { name: label })).toHaveAttribute('href', to)
    expect(screen.getByRole('link', { name: '编辑' })).toHaveAttribute('href', `/actions/a1/edit?from=${encodeURIComponent(editFrom)}`)
    expect(screen.getByRole('button', { name: '↺ 重新打开' })).toBeInTheDocument()
  })
})
