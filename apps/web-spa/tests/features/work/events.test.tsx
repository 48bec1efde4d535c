import { fireEvent, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { routes } from '../../../src/routes-config'
import { contact, fail } from '../../support/fakeIpc'
import { event, project } from '../../support/records'
import { renderApp } from '../../support/renderApp'
import { forgetVisibility, holdClock, pass, setVisibility, until } from '../../support/stillClock'
import { createWebQueryClient } from '../../../src/lib/adapter/query'
import { daysWithin } from '../../../src/features/work/Calendar'

const originalTz = process.env.TZ

const open = (path: string, handlers: Record<string, unknown>) =>
  renderApp(path, {
    table: routes,
    handlers: {
      archive_counts: { action: 0, event: 2, project: 0 },
      get_upcoming_events: [],
      list_note_backlinks: [],
      list_event_participants: [],
      ...handlers,
    },
  })

beforeAll(async () => {
  await Promise.all(['Calendar', 'EventDetail', 'EventNew', 'EventEdit'].map((n) => import(`../../../src/features/work/${n}.tsx`)))
}, 60_000)

beforeEach(() => {
  process.env.TZ = 'Asia/Shanghai'
  // Only the clock is fixed; timers stay real.
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date('2026-12-13T10:00:00+08:00'))
})

afterEach(() => {
  vi.useRealTimers()
  if (originalTz === undefined) delete process.env.TZ
  else process.env.TZ = originalTz
})

const inputOf = (args: Record<string, unknown>) => (args as { input: Record<string, unknown> }).input

describe('calendar', () => {
  it.each([
    // [rows per day, rows to draw, days drawn]
    [[3, 4, 5], 7, 2],
    [[3, 4, 5], 12, 3],
    [[3, 4, 5], 100, 3],
    [[3, 4, 5], 6, 1],
    [[40, 2], 30, 1],
    [[], 30, 0],
  ])('draws first the days whose rows fit: %j within %i rows are %i days, the first one always whole', (sizes, rows, want) => {
    const days = sizes.map((n, i) => ({ day: `2026-12-${i + 1}`, items: Array.from({ length: n }, (_, k) => k) }))
    expect(daysWithin(days, rows)).toEqual(days.slice(0, want))
  })

  it('asks for the whole month with every row, lists 150 events, and counts by type', async () => {
    const many = Array.from({ length: 150 }, (_, i) =>
      event(`e${i}`, { title: `日程 ${i}`, type: i % 3 === 0 ? '会面' : i === 1 ? '读书会' : '会议', start_at: new Date(2026, 11, 1 + (i % 28), 9, i % 60).toISOString() }),
    )
    const { ipc } = open('/calendar', { list_events: many })
    expect(await screen.findByRole('heading', { name: '2026年12月（本月）' }, { timeout: 20_000 })).toBeInTheDocument()
    await screen.findByText('日程 149')
    expect(ipc.callsOf('list_events')[0]).toEqual({
      user_id: 'local-default',
      ends_after: '2026-11-30T16:00:00.000Z',
      start_before: '2026-12-31T15:59:59.999Z',
      archived: 'all',
      limit: -1,
    })
    // The first screenful is drawn with the page, every row just after.
    await waitFor(() => expect(document.querySelectorAll('[data-event-id]')).toHaveLength(150))
    expect(screen.getByText('150 个日程 · 28 天')).toBeInTheDocument()
    const types = screen.getByRole('region', { name: '类型' })
    const count = (label: string) => within(within(types).getByRole('button', { name: new RegExp(label) })).getAllByText(/^\d+$/)[0].textContent
    expect([count('全部'), count('会议'), count('会面'), count('提醒'), count('其他')]).toEqual(['150', '99', '50', '0', '0'])
    // The custom type is counted only under 全部 and shown with ⚪ and its own text.
    const custom = document.querySelector('[data-event-id="e1"]') as HTMLElement
    expect(within(custom).getByText('⚪ 读书会')).toBeInTheDocument()
    await userEvent.click(within(types).getByRole('button', { name: /会面/ }))
    expect(document.querySelectorAll('[data-event-id]')).toHaveLength(50)
    await userEvent.click(within(types).getByRole('button', { name: /提醒/ }))
    expect(screen.getByText('这个月没有日程')).toBeInTheDocument()
    expect(screen.getByText('切换到「全部」或选其他类型。')).toBeInTheDocument()
  }, 60_000)

  it('counts under 全部 and each type only the events that cover a day of the month, as the header does', async () => {
    const rows = [
      // Ends at midnight as the month opens: it belongs to November alone.
      event('e-nov', { title: '跨夜', type: '会议', start_at: new Date(2026, 10, 30, 22).toISOString(), end_at: new Date(2026, 11, 1, 0).toISOString() }),
      event('e-dec', { title: '周会', type: '会议', start_at: new Date(2026, 11, 3, 9).toISOString(), end_at: new Date(2026, 11, 3, 10).toISOString() }),
    ]
    open('/calendar', { list_events: rows })
    await screen.findByText('周会', undefined, { timeout: 20_000 })
    expect(screen.getByText('1 个日程 · 1 天')).toBeInTheDocument()
    const types = screen.getByRole('region', { name: '类型' })
    const count = (label: string) => within(within(types).getByRole('button', { name: new RegExp(label) })).getAllByText(/^\d+$/)[0].textContent
    expect([count('全部'), count('会议')]).toEqual(['1', '1'])
    expect(screen.queryByText('跨夜')).toBeNull()
  }, 60_000)

  it('shows the types the graph stores as codes in words, and counts meeting under 会议', async () => {
    const at = (day: number) => new Date(2026, 11, day, 9).toISOString()
    open('/calendar', {
      list_events: [
        event('e-m', { title: '图谱会议', type: 'meeting', start_at: at(2) }),
        event('e-c', { title: '图谱通话', type: 'call', start_at: at(3) }),
        event('e-z', { title: '周会', type: '会议', start_at: at(4) }),
      ],
    })
    await screen.findByText('图谱会议', undefined, { timeout: 20_000 })
    const row = (id: string) => document.querySelector(`[data-event-id="${id}"]`) as HTMLElement
    expect(within(row('e-m')).getByText('🤝 会议')).toBeInTheDocument()
    expect(within(row('e-c')).getByText('⚪ 通话')).toBeInTheDocument()
    expect(document.body.textContent).not.toMatch(/meeting|call/)
    const types = screen.getByRole('region', { name: '类型' })
    const count = (label: string) => within(within(types).getByRole('button', { name: new RegExp(label) })).getAllByText(/^\d+$/)[0].textContent
    expect(count('会议')).toBe('2')
    await userEvent.click(within(types).getByRole('button', { name: /会议/ }))
    expect(document.querySelectorAll('[data-event-id]')).toHaveLength(2)
  }, 60_000)

  it('shows a past month\'s archived events dimmed and marked, linking to the event', async () => {
    const { ipc } = open('/calendar', {
      list_events: [
        event('old', { title: '去年的会', start_at: '2026-12-02T01:00:00.000Z', archived_at: '2026-12-03T02:00:00.000Z' }),
        event('live', { title: '本月的会', start_at: '2026-12-20T01:00:00.000Z' }),
      ],
    })
    const old = (await screen.findByText('去年的会', undefined, { timeout: 20_000 })).closest('[data-event-id]') as HTMLElement
    expect(old).toHaveClass('calendar-row--archived')
    expect(old).toHaveAttribute('title', '已归档')
    expect(within(old).getByRole('link', { name: /去年的会/ })).toHaveTextContent('📦 去年的会')
    expect(within(old).getByRole('link', { name: /去年的会/ })).toHaveAttribute('href', '/events/old?from=%2Fcalendar')
    const live = screen.getByText('本月的会').closest('[data-event-id]') as HTMLElement
    expect(live).not.toHaveClass('calendar-row--archived')
    expect(within(live).queryByText(/📦/)).toBeNull()
    // Both count; the month is not empty.
    expect(screen.getByText('2 个日程 · 2 天')).toBeInTheDocument()
    expect(screen.queryByText('这个月没有日程')).toBeNull()
    expect(ipc.callsOf('list_events')[0]).toMatchObject({ archived: 'all' })
  }, 60_000)

  it('moves between months and back, and shows an empty month', async () => {
    const { ipc } = open('/calendar', { list_events: [] })
    expect(await screen.findByText('这个月没有日程')).toBeInTheDocument()
    expect(screen.getByText('加一个会面、纪念日或截止。')).toBeInTheDocument()
    expect(screen.getByRole('link', { name: '+ 创建第一个日程' })).toHaveAttribute('href', '/events/new?from=%2Fcalendar')
    expect(screen.queryByRole('button', { name: '回到本月' })).toBeNull()
    await userEvent.click(screen.getAllByRole('button', { name: '下个月' })[0])
    expect(await screen.findByRole('heading', { name: '2027年1月' })).toBeInTheDocument()
    await waitFor(() => expect(ipc.callsOf('list_events')).toHaveLength(2))
    expect(ipc.callsOf('list_events')[1]).toMatchObject({ ends_after: '2026-12-31T16:00:00.000Z', start_before: '2027-01-31T15:59:59.999Z' })
    await userEvent.click(screen.getAllByRole('button', { name: '上个月' })[1])
    await userEvent.click(screen.getAllByRole('button', { name: '上个月' })[1])
    expect(await screen.findByRole('heading', { name: '2026年11月' })).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: '← 回到本月' }))
    expect(await screen.findByRole('heading', { name: '2026年12月（本月）' })).toBeInTheDocument()
    // In a narrow window the month and type filters fold behind "筛选", which counts a chosen type.
    const filters = screen.getByRole('complementary', { name: '筛选' })
    expect(filters).toContainElement(screen.getByRole('region', { name: '类型' }))
    expect(screen.getByRole('button', { name: /^筛选/ })).toHaveAttribute('aria-expanded', 'false')
    await userEvent.click(within(filters).getByRole('button', { name: /会议/ }))
    expect(screen.getByRole('button', { name: /筛选 · 1/ })).toBeInTheDocument()
  })

  it('shows rows with times, place, badges, the archive entry, and deletes after confirming', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true)
    const { ipc } = open('/calendar', {
      list_events: [
        event('a', {
          title: '晚饭',
          type: '会面',
          start_at: '2026-12-05T10:30:00.000Z',
          end_at: '2026-12-05T12:00:00.000Z',
          location: '老地方',
          contact_id: 'c1',
          contact_nickname: '老王',
          project_id: 'p1',
          project_title: '发布会',
        }),
      ],
      delete_event: null,
    })
    const row = (await screen.findByText('晚饭')).closest('[data-event-id]') as HTMLElement
    expect(within(row).getByText('18:30 – 20:00 · 老地方')).toBeInTheDocument()
    expect(row.querySelector('.contact-badge')).toHaveAttribute('title', '老王')
    expect(within(row).getByTitle('发布会')).toBeInTheDocument()
    expect(screen.getByRole('region', { name: '12/5周六' })).toHaveTextContent('1 个日程')
    expect(screen.getByRole('link', { name: /📦 已归档 2 项/ })).toBeInTheDocument()
    await userEvent.click(within(row).getByRole('button', { name: '删除' }))
    expect(confirm).toHaveBeenLastCalledWith('确定要删除「晚饭」吗？')
    expect(ipc.callsOf('delete_event')).toHaveLength(0)
    await userEvent.click(within(row).getByRole('button', { name: '删除' }))
    await waitFor(() => expect(ipc.callsOf('delete_event')).toEqual([{ id: 'a' }]))
    await waitFor(() => expect(ipc.callsOf('list_events').length).toBeGreaterThan(1))
  })

  it('lists an event under every day it covers, into the next month, with its range never running backwards', async () => {
    open('/calendar', {
      list_events: [
        event('late', { title: '通宵', start_at: '2026-12-05T14:00:00.000Z', end_at: '2026-12-05T18:00:00.000Z' }),
        event('trip', { title: '出差', start_at: '2026-12-31T12:00:00.000Z', end_at: '2027-01-02T10:00:00.000Z' }),
        event('odd', { title: '录错', start_at: '2026-12-10T14:00:00.000Z', end_at: '2026-12-10T13:00:00.000Z' }),
      ],
    })
    await screen.findByRole('heading', { name: '2026年12月（本月）' }, { timeout: 20_000 })
    const titlesUnder = (day: string) => within(screen.getByRole('region', { name: day })).getAllByRole('link').map((a) => a.textContent).filter((t) => t !== '✎')
    const rowsOf = (title: string) => screen.getAllByText(title).map((el) => el.closest('[data-event-id]') as HTMLElement)
    await screen.findAllByText('通宵')
    expect(titlesUnder('12/5周六')).toEqual(['通宵'])
    expect(titlesUnder('12/6周日')).toEqual(['通宵'])
    expect(titlesUnder('12/31周四')).toEqual(['出差'])
    for (const row of rowsOf('通宵')) expect(within(row).getByText('22:00 – 次日 02:00')).toBeInTheDocument()
    expect(within(rowsOf('出差')[0]).getByText('2026/12/31 20:00 – 2027/1/2 18:00')).toBeInTheDocument()
    expect(within(rowsOf('录错')[0]).getByText('22:00')).toBeInTheDocument()
    // Three events over four days, each counted once.
    expect(screen.getByText('3 个日程 · 4 天')).toBeInTheDocument()

    await userEvent.click(screen.getAllByRole('button', { name: '下个月' })[0])
    await screen.findByRole('heading', { name: '2027年1月' })
    await waitFor(() => expect(screen.getByText('1 个日程 · 2 天')).toBeInTheDocument())
    expect(titlesUnder('1/1周五')).toEqual(['出差'])
    expect(titlesUnder('1/2周六')).toEqual(['出差'])
    expect(screen.queryByText('通宵')).toBeNull()
  }, 60_000)

  it('a failed month shows only the banner', async () => {
    open('/calendar', { list_events: fail('db locked') })
    expect(await screen.findByText('加载日程失败：db locked')).toBeInTheDocument()
  })
})

describe('calendar left open', () => {
  afterEach(forgetVisibility)
  const heading = () => screen.queryByRole('heading', { level: 1 })?.textContent ?? ''
  /** The month's events the backend holds: those of the asked month, from `rows`. */
  const monthOf = (rows: () => ReturnType<typeof event>[]) => (a: Record<string, unknown>) =>
    rows().filter((e) => e.start_at >= String(a.ends_after) && e.start_at <= String(a.start_before))

  it('turns to the new month at its turn, asking for it by its own start', async () => {
    holdClock(new Date('2026-12-31T23:59:30+08:00'))
    const rows = [
      event('dec', { title: '跨年夜', start_at: '2026-12-31T12:00:00.000Z' }),
      event('jan', { title: '新年第一会', start_at: '2027-01-01T02:00:00.000Z' }),
    ]
    const { ipc } = open('/calendar', { list_events: monthOf(() => rows) })
    await until(() => expect(screen.getByText('跨年夜')).toBeInTheDocument())
    expect(heading()).toBe('2026年12月（本月）')
    await pass(31_000)
    await until(() => expect(screen.getByText('新年第一会')).toBeInTheDocument())
    expect(heading()).toBe('2027年1月（本月）')
    expect(screen.queryByText('跨年夜')).toBeNull()
    expect(ipc.callsOf('list_events').at(-1)).toMatchObject({ ends_after: '2026-12-31T16:00:00.000Z', start_before: '2027-01-31T15:59:59.999Z' })
  }, 60_000)

  it('keeps the month the user turned to when the month turns under it', async () => {
    holdClock(new Date('2026-12-31T23:59:30+08:00'))
    open('/calendar', { list_events: [] })
    await until(() => expect(heading()).toBe('2026年12月（本月）'))
    fireEvent.click(screen.getAllByRole('button', { name: '下个月' })[0])
    await until(() => expect(heading()).toBe('2027年1月'))
    await pass(31_000)
    await until(() => expect(heading()).toBe('2027年1月（本月）'))
    expect(screen.queryByRole('button', { name: '回到本月' })).toBeNull()
  }, 60_000)

  it('shows what a sync pass brought at once, and rows written elsewhere at the minute\'s turn; nothing is asked while hidden', async () => {
    holdClock(new Date('2026-12-13T10:00:00+08:00'))
    const rows = [event('a', { title: '周会', start_at: '2026-12-14T02:00:00.000Z' })]
    const { ipc } = open('/calendar', { list_events: monthOf(() => rows) })
    await until(() => expect(screen.getByText('周会')).toBeInTheDocument())
    const asked = () => ipc.callsOf('list_events').length
    const before = asked()
    // A pass pulled an event.
    rows.push(event('b', { title: '同步来的', start_at: '2026-12-20T02:00:00.000Z' }))
    ipc.emit('tandrel:sync-changed', { kinds: ['event'] })
    await until(() => expect(screen.getByText('同步来的')).toBeInTheDocument())
    expect(asked()).toBe(before + 1)
    // Another program wrote one to the same data: shown at the minute's turn.
    rows.push(event('c', { title: '别处写的', start_at: '2026-12-21T02:00:00.000Z' }))
    await pass(59_000)
    expect(screen.queryByText('别处写的')).toBeNull()
    await pass(1_000)
    await until(() => expect(screen.getByText('别处写的')).toBeInTheDocument())
    const shown = asked()
    setVisibility('hidden')
    await pass(5 * 60_000)
    expect(asked()).toBe(shown)
    rows.push(event('d', { title: '藏着时写的', start_at: '2026-12-22T02:00:00.000Z' }))
    setVisibility('visible')
    await until(() => expect(screen.getByText('藏着时写的')).toBeInTheDocument())
  }, 60_000)

  it('takes an event out of 即将到来 as its start passes', async () => {
    holdClock(new Date('2026-12-13T10:00:00+08:00'))
    const soon = event('s', { title: '马上开始', start_at: '2026-12-13T02:00:20.000Z' })
    const later = event('l', { title: '晚些时候', start_at: '2026-12-13T09:00:00.000Z' })
    open('/calendar', { list_events: [], get_upcoming_events: () => [soon, later].filter((e) => Date.parse(e.start_at) >= Date.now()) })
    const panel = () => screen.queryByRole('region', { name: '即将到来' })
    await until(() => expect(panel()).toHaveTextContent('马上开始'))
    await pass(20_000)
    expect(panel()).toHaveTextContent('马上开始')
    await pass(1)
    await until(() => expect(panel()).not.toHaveTextContent('马上开始'))
    expect(panel()).toHaveTextContent('晚些时候')
  }, 60_000)
})

describe('event forms', () => {
  const base = {
    list_projects: [project('p1', '发布会')],
    get_project: project('p1', '发布会', '筹备'),
    list_contacts: [[contact('c1'), contact('c2'), contact('c3')], false],
  }

  it('a new event\'s empty times look empty, and 保存 says what it waits for until the title and start are in', async () => {
    open('/events/new?from=/calendar', base)
    const start = await screen.findByLabelText('开始时间 *')
    const end = screen.getByLabelText('结束时间（默认 +1 小时）')
    for (const field of [start, end]) {
      expect(field).toHaveValue('')
      expect(field).toHaveClass('input--empty')
    }
    const save = screen.getByRole('button', { name: '保存' })
    expect(save).toBeDisabled()
    expect(save).toHaveAccessibleDescription('还需填写：标题、开始时间')
    expect(screen.getByText('还需填写：标题、开始时间')).toBeVisible()
    await userEvent.type(screen.getByLabelText('标题 *'), '午餐')
    expect(save).toHaveAccessibleDescription('还需填写：开始时间')
    fireEvent.change(start, { target: { value: '2026-12-15T12:30' } })
    expect(start).not.toHaveClass('input--empty')
    expect(end).toHaveValue('2026-12-15T13:30')
    expect(end).not.toHaveClass('input--empty')
    expect(save).toBeEnabled()
    expect(save).not.toHaveAccessibleDescription()
    expect(screen.queryByText(/还需填写/)).toBeNull()
  })

  it('moves the end with the start, sends 准时 as 0, and records participants one after another', async () => {
    let releaseFirst!: () => void
    const firstGate = new Promise<void>((r) => (releaseFirst = r))
    const adds: string[] = []
    const { ipc, router } = open('/events/new?from=/calendar', {
      ...base,
      create_event: (args: { input: Record<string, unknown> }) => event('new1', args.input as never),
      add_event_participant: async (args: { contactId: string }) => {
        adds.push(args.contactId)
        if (adds.length === 1) await firstGate
        return { id: `l-${args.contactId}` }
      },
    })
    await userEvent.type(await screen.findByRole('textbox', { name: '标题 *' }), '晚饭')
    const start = screen.getByLabelText('开始时间 *')
    const end = screen.getByLabelText('结束时间（默认 +1 小时）')
    fireEvent.change(start, { target: { value: '2026-12-20T10:00' } })
    expect(end).toHaveValue('2026-12-20T11:00')
    fireEvent.change(start, { target: { value: '2026-12-20T12:00' } })
    expect(end).toHaveValue('2026-12-20T13:00')
    fireEvent.change(end, { target: { value: '2026-12-20T18:00' } })
    fireEvent.change(start, { target: { value: '2026-12-20T12:30' } })
    expect(end).toHaveValue('2026-12-20T18:00')
    await userEvent.selectOptions(screen.getByRole('combobox', { name: '提醒' }), '准时')
    await userEvent.click(screen.getByRole('button', { name: '+ 添加参与者…' }))
    await userEvent.click(await screen.findByRole('button', { name: '昵称c2' }))
    await userEvent.click(screen.getByRole('button', { name: '昵称c1' }))
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(adds).toEqual(['c2']))
    expect(inputOf(ipc.callsOf('create_event')[0])).toEqual({
      user_id: 'local-default',
      title: '晚饭',
      type: '会议',
      start_at: '2026-12-20T04:30:00.000Z',
      end_at: '2026-12-20T10:00:00.000Z',
      location: null,
      contact_id: 'c2',
      project_id: null,
      reminder_lead_minutes: 0,
      participant_contact_ids: ['c2', 'c1'],
    })
    // The second add waits for the first answer.
    await new Promise((r) => setTimeout(r, 50))
    expect(adds).toEqual(['c2'])
    releaseFirst()
    await waitFor(() => expect(router.state.location.pathname).toBe('/calendar'))
    expect(ipc.callsOf('add_event_participant')).toEqual([
      { eventId: 'new1', contactId: 'c2', role: 'participant' },
      { eventId: 'new1', contactId: 'c1', role: 'participant' },
    ])
  })

  it('after a failed participant call, 保存 updates the event made and redoes the difference', async () => {
    let failOnce = true
    const stored: string[] = []
    const { ipc } = open('/events/new', {
      ...base,
      create_event: (args: { input: Record<string, unknown> }) => event('new1', args.input as never),
      update_event: (args: { input: Record<string, unknown> }) => event('new1', args.input as never),
      list_event_participants: () => stored.map((id) => ({ id: `l-${id}`, to_id: id })),
      add_event_participant: (args: { contactId: string }) => {
        if (args.contactId === 'c1' && failOnce) {
          failOnce = false
          return fail('contact c1 not found or owner mismatch')
        }
        stored.push(args.contactId)
        return { id: `l-${args.contactId}` }
      },
    })
    await userEvent.type(await screen.findByRole('textbox', { name: '标题 *' }), '会')
    fireEvent.change(screen.getByLabelText('开始时间 *'), { target: { value: '2026-12-20T10:00' } })
    await userEvent.click(screen.getByRole('button', { name: '+ 添加参与者…' }))
    await userEvent.click(await screen.findByRole('button', { name: '昵称c2' }))
    await userEvent.click(screen.getByRole('button', { name: '昵称c1' }))
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    const banner = await screen.findByRole('alert')
    expect(banner).toHaveTextContent('保存失败contact c1 not found or owner mismatch')
    expect(screen.getByRole('textbox', { name: '标题 *' })).toHaveValue('会')
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(ipc.callsOf('update_event')).toHaveLength(1))
    expect(ipc.callsOf('create_event')).toHaveLength(1)
    expect(inputOf(ipc.callsOf('update_event')[0])).toMatchObject({ id: 'new1', participant_contact_ids: ['c2', 'c1'] })
    await waitFor(() => expect(stored).toEqual(['c2', 'c1']))
    expect(ipc.callsOf('add_event_participant').map((a) => a.contactId)).toEqual(['c2', 'c1', 'c1'])
  })

  it('with projectId shows the project in the title and card; with contactId beyond the first page shows that contact', async () => {
    const { ipc } = open('/events/new?projectId=p1&from=/projects/p1&contactId=far', {
      ...base,
      get_contact: contact('far', { nickname: '远方' }),
      create_event: (args: { input: Record<string, unknown> }) => event('n', args.input as never),
    })
    expect(await screen.findByRole('heading', { name: '为「发布会」新建日程' })).toBeInTheDocument()
    expect(screen.getByText('关联到当前项目，便于在项目页追溯')).toBeInTheDocument()
    expect(screen.getByRole('link', { name: '发布会' })).toHaveAttribute('href', '/projects/p1?from=%2Fprojects%2Fp1')
    expect(await screen.findByRole('button', { name: '移除 远方' })).toBeInTheDocument()
    await userEvent.type(screen.getByRole('textbox', { name: '标题 *' }), '评审')
    fireEvent.change(screen.getByLabelText('开始时间 *'), { target: { value: '2026-12-20T10:00' } })
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(ipc.callsOf('create_event')).toHaveLength(1))
    expect(inputOf(ipc.callsOf('create_event')[0])).toMatchObject({ project_id: 'p1', contact_id: 'far', reminder_lead_minutes: null })
  })

  it('saves an event and its participants with one call when the backend names them back', async () => {
    const named = (ids: string[]) => ids.map((id) => ({ contact_id: id, nickname: `昵称${id}`, deleted: false }))
    const { ipc, router } = open('/events/new?from=/calendar', {
      ...base,
      create_event: (args: { input: { participant_contact_ids: string[] } }) =>
        event('n1', { ...(args.input as object), participants: named(args.input.participant_contact_ids) }),
    })
    await userEvent.type(await screen.findByRole('textbox', { name: '标题 *' }), '午饭')
    fireEvent.change(screen.getByLabelText('开始时间 *'), { target: { value: '2026-12-20T12:00' } })
    await userEvent.click(screen.getByRole('button', { name: '+ 添加参与者…' }))
    await userEvent.click(await screen.findByRole('button', { name: '昵称c3' }))
    await userEvent.click(screen.getByRole('button', { name: '昵称c1' }))
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/calendar'))
    expect(inputOf(ipc.callsOf('create_event')[0])).toMatchObject({ contact_id: 'c3', participant_contact_ids: ['c3', 'c1'] })
    expect([ipc.callsOf('add_event_participant'), ipc.callsOf('list_event_participants'), ipc.callsOf('remove_event_participant')]).toEqual([[], [], []])
  })

  it('a failed create keeps the fields and shows the banner', async () => {
    open('/events/new', { ...base, create_event: fail('') })
    await userEvent.type(await screen.findByRole('textbox', { name: '标题 *' }), '吃饭')
    fireEvent.change(screen.getByLabelText('开始时间 *'), { target: { value: '2026-12-20T10:00' } })
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('保存失败未知错误')
    expect(screen.getByRole('textbox', { name: '标题 *' })).toHaveValue('吃饭')
    expect(screen.getByLabelText('开始时间 *')).toHaveValue('2026-12-20T10:00')
  })

  it('edit fills links in order, keeps an unknown lead, sends only the changed fields, cleared ones as null, and the link difference', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined)
    const { ipc, router } = open('/events/e1/edit?from=/events/e1', {
      ...base,
      get_event: event('e1', {
        title: '旧会',
        start_at: '2026-12-20T02:00:00.000Z',
        end_at: '2026-12-20T01:00:00.000Z',
        location: '会议室',
        contact_id: 'c1',
        project_id: 'p1',
        reminder_lead_minutes: 10,
        type: '',
      }),
      list_event_participants: [
        { id: 'l1', to_id: 'c1' },
        { id: 'l3', to_id: 'c3' },
      ],
      update_event: (args: { input: Record<string, unknown> }) => event('e1', args.input as never),
      remove_event_participant: null,
      add_event_participant: { id: 'lx' },
    })
    await screen.findByDisplayValue('旧会')
    // The end not after the start is shown as start + 1 hour; the empty type as 会议.
    expect(screen.getByLabelText('结束时间')).toHaveValue('2026-12-20T11:00')
    expect(screen.getByTitle('切换分类')).toHaveTextContent('会议')
    expect(screen.getByRole('combobox', { name: '提醒' })).toHaveValue('10')
    await waitFor(() =>
      expect(screen.getAllByRole('button', { name: /^移除 / }).map((b) => b.getAttribute('aria-label'))).toEqual(['移除 昵称c1', '移除 昵称c3']),
    )
    await userEvent.click(screen.getByRole('button', { name: '移除 昵称c1' }))
    await userEvent.click(screen.getByRole('button', { name: '+ 添加参与者…' }))
    await userEvent.click(await screen.findByRole('button', { name: '昵称c2' }))
    fireEvent.change(screen.getByLabelText('结束时间'), { target: { value: '' } })
    fireEvent.change(screen.getByRole('textbox', { name: '地点' }), { target: { value: '  ' } })
    await userEvent.click(screen.getAllByRole('button', { name: '清除' })[0])
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/events/e1'))
    expect(inputOf(ipc.callsOf('update_event')[0])).toEqual({
      id: 'e1',
      end_at: null,
      location: null,
      contact_id: 'c3',
      project_id: null,
      participant_contact_ids: ['c3', 'c2'],
    })
    expect(ipc.callsOf('remove_event_participant')).toEqual([{ user_id: 'local-default', event_id: 'e1', contact_id: 'c1' }])
    expect(ipc.callsOf('add_event_participant')).toEqual([{ eventId: 'e1', contactId: 'c2', role: 'participant' }])
    expect(alert).not.toHaveBeenCalled()
  })

  it.each([
    ['untouched', [], null],
    ['picked again as its word', ['会议'], null],
    ['changed', ['会面'], '会面'],
    ['changed and changed back', ['会面', '会议'], null],
  ])('a type stored as a code shows its word picked, and keeps the code unless changed (%s)', async (_what, picks, saved) => {
    const { ipc, router } = open('/events/e1/edit?from=/events/e1', {
      ...base,
      get_event: event('e1', { title: '图上建的会', type: 'meeting' }),
      update_event: (args: { input: Record<string, unknown> }) => event('e1', args.input as never),
    })
    await screen.findByDisplayValue('图上建的会')
    const chip = screen.getByRole('button', { name: '类型' })
    expect(chip).toHaveTextContent('会议')
    expect(chip).not.toHaveTextContent('meeting')
    await userEvent.click(chip)
    expect(screen.getByRole('menuitemradio', { name: /会议/ })).toHaveAttribute('aria-checked', 'true')
    expect(screen.queryByText('自定义', { selector: '.category-picker__aside' })).not.toBeInTheDocument()
    await userEvent.click(chip)
    for (const word of picks) {
      await userEvent.click(chip)
      await userEvent.click(screen.getByRole('menuitemradio', { name: new RegExp(word) }))
      expect(chip).toHaveTextContent(word)
    }
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/events/e1'))
    expect(ipc.callsOf('update_event').map(inputOf)).toEqual(saved === null ? [] : [{ id: 'e1', type: saved }])
    expect(confirm).not.toHaveBeenCalled()
  })

  it.each([
    ['linked', [{ id: 'l0', to_id: 'gone' }, { id: 'l1', to_id: 'c1' }], 'c1'],
    ['the main contact of an event without links', [], null],
  ])('a deleted participant (%s) is left out of the form and never linked again', async (_what, links, main) => {
    const { ipc, router } = open('/events/e1/edit?from=/events/e1', {
      ...base,
      get_event: event('e1', { title: '有人走了', contact_id: 'gone' }),
      list_event_participants: links,
      get_contact: (args: { id: string }) => (args.id === 'gone' ? fail('Query returned no rows') : contact(args.id)),
      update_event: (args: { input: Record<string, unknown> }) => event('e1', args.input as never),
      remove_event_participant: null,
      add_event_participant: { id: 'lx' },
    })
    fireEvent.change(await screen.findByDisplayValue('有人走了'), { target: { value: '有人走了（改）' } })
    expect(screen.queryByRole('button', { name: /^移除 \?/ })).not.toBeInTheDocument()
    expect(screen.queryAllByRole('button', { name: /^移除 / }).map((b) => b.getAttribute('aria-label'))).toEqual(main ? [`移除 昵称${main}`] : [])
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/events/e1'))
    // The participants were not changed: none is sent, nor linked one by one.
    expect(inputOf(ipc.callsOf('update_event')[0])).toEqual({ id: 'e1', title: '有人走了（改）' })
    expect(ipc.callsOf('add_event_participant')).toEqual([])
    expect(ipc.callsOf('remove_event_participant')).toEqual([])
  })

  it.each([
    ['before the start', '2026-12-20T09:00', true],
    ['at the start', '2026-12-20T10:00', true],
    ['after the start', '2026-12-20T10:30', false],
  ])('a new event with its end %s: refused unless later', async (_what, endValue, refused) => {
    const { ipc } = open('/events/new', { ...base, create_event: (args: { input: Record<string, unknown> }) => event('n1', args.input as never) })
    await userEvent.type(await screen.findByRole('textbox', { name: '标题 *' }), '早会')
    fireEvent.change(screen.getByLabelText('开始时间 *'), { target: { value: '2026-12-20T10:00' } })
    fireEvent.change(screen.getByLabelText('结束时间（默认 +1 小时）'), { target: { value: endValue } })
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    if (refused) {
      expect(await screen.findByRole('alert')).toHaveTextContent('结束时间需晚于开始时间')
      expect(ipc.callsOf('create_event')).toEqual([])
      expect(screen.getByLabelText('结束时间（默认 +1 小时）')).toHaveValue(endValue)
    } else {
      await waitFor(() => expect(ipc.callsOf('create_event')).toHaveLength(1))
      expect(inputOf(ipc.callsOf('create_event')[0]).end_at).toBe('2026-12-20T02:30:00.000Z')
    }
  })

  it('不提醒 sends null; a failed update alerts and keeps the fields', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined)
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const { ipc } = open('/events/e1/edit', {
      ...base,
      get_event: event('e1', { title: '提醒我', reminder_lead_minutes: 15 }),
      update_event: fail('disk full'),
    })
    await screen.findByDisplayValue('提醒我')
    await userEvent.selectOptions(screen.getByRole('combobox', { name: '提醒' }), '不提醒')
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(alert).toHaveBeenCalledWith('保存日程失败：disk full'))
    expect(inputOf(ipc.callsOf('update_event')[0]).reminder_lead_minutes).toBeNull()
    expect(screen.getByRole('alert')).toHaveTextContent('保存失败disk full')
    expect(screen.getByRole('combobox', { name: '提醒' })).toHaveValue('')
  })
})

describe('event detail', () => {
  it('shows one chip per participant in order, a deleted one unlinked, ⏰ 0 分钟 and the back link', async () => {
    open('/events/e1?from=/calendar', {
      get_event: event('e1', { title: '准时会', type: '会议', reminder_lead_minutes: 0, contact_id: 'c1', contact_nickname: '一号', location: '楼下' }),
      list_event_participants: [
        { id: 'l1', to_id: 'c1' },
        { id: 'l2', to_id: 'gone' },
        { id: 'l3', to_id: 'c2' },
      ],
      get_contact: (args: { id: string }) => (args.id === 'gone' ? fail('Query returned no rows') : contact(args.id, { nickname: `友${args.id}` })),
    })
    expect(await screen.findByRole('heading', { name: /📅 准时会/ })).toBeInTheDocument()
    expect(screen.getByText('⏰ 0 分钟')).toBeInTheDocument()
    expect(screen.getByText('📍 楼下')).toBeInTheDocument()
    expect(screen.getByRole('link', { name: '← 日历' })).toHaveAttribute('href', '/calendar')
    const related = screen.getByRole('region', { name: '关联' })
    // A deleted contact is named as deleted, without a link to its gone page.
    await waitFor(() => expect(within(related).getAllByRole('link').map((l) => l.textContent)).toEqual(['友c1', '友c2']))
    expect(within(related).getAllByRole('link')[1]).toHaveAttribute('href', '/contacts/c2')
    expect(within(related).getByText('（已删除）').closest('a')).toBeNull()
    expect(screen.getByText(/🤝 会议 · 2026\/12\/5 14:30(?!:)/)).toBeInTheDocument()
  })

  it.each([
    ['//evil.example', '/calendar', '← 返回', '/events/e1'],
    ['/\\evil.example', '/calendar', '← 返回', '/events/e1'],
    ['/projects/p1', '/projects/p1', '← 项目', '/projects/p1'],
    [null, '/calendar', '← 返回', '/events/e1'],
  ])('from %j', async (from, to, label, editFrom) => {
    open(`/events/e1${from ? `?from=${encodeURIComponent(from)}` : ''}`, {
      get_event: event('e1', { contact_id: 'c1', contact_nickname: '老王' }),
      get_contact: contact('c1', { nickname: '老王' }),
    })
    expect(await screen.findByRole('link', { name: label })).toHaveAttribute('href', to)
    expect(screen.getByRole('link', { name: '编辑' })).toHaveAttribute('href', `/events/e1/edit?from=${encodeURIComponent(editFrom)}`)
    // Without links, the main contact is the one chip.
    expect(await within(screen.getByRole('region', { name: '关联' })).findByRole('link', { name: '老王' })).toHaveAttribute('href', '/contacts/c1')
  })

  it('编辑 on the page opens the filled form while the page\'s copy is still fresh, and saves', async () => {
    // The program's own cache settings: what the page read stays fresh for a while.
    const queryClient = createWebQueryClient()
    queryClient.setDefaultOptions({ queries: { ...queryClient.getDefaultOptions().queries, retry: false } })
    const { ipc, router } = renderApp('/events/e1?from=/calendar', {
      table: routes,
      queryClient,
      handlers: {
        archive_counts: { action: 0, event: 0, project: 0 },
        list_note_backlinks: [],
        list_projects: [],
        list_contacts: [[contact('c1')], false],
        get_event: event('e1', { title: '周会', contact_id: 'c1', contact_nickname: '昵称c1' }),
        list_event_participants: [{ id: 'l1', to_id: 'c1' }],
        get_contact: contact('c1'),
        update_event: (args: { input: Record<string, unknown> }) => event('e1', args.input as never),
      },
    })
    await within(await screen.findByRole('region', { name: '关联' })).findByRole('link', { name: '昵称c1' })
    await userEvent.click(screen.getByRole('link', { name: '编辑' }))
    expect(await screen.findByDisplayValue('周会', undefined, { timeout: 5_000 })).toBeInTheDocument()
    expect(await screen.findByRole('button', { name: '移除 昵称c1' })).toBeInTheDocument()
    fireEvent.change(screen.getByDisplayValue('周会'), { target: { value: '周会（改）' } })
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    // Back where the event page itself was reached from.
    await waitFor(() => expect(router.state.location.pathname).toBe('/calendar'))
    expect(inputOf(ipc.callsOf('update_event')[0])).toEqual({ id: 'e1', title: '周会（改）' })
  })

  it('takes the participants named with the event, fills the edit form from them, and shows an end before the start as the start alone', async () => {
    const stored = event('e1', {
      title: '旧数据',
      start_at: '2026-12-20T02:00:00.000Z',
      end_at: '2026-12-19T02:00:00.000Z',
      contact_id: 'c1',
      participants: [
        { contact_id: 'c1', nickname: '一号', deleted: false },
        { contact_id: 'gone', nickname: null, deleted: true },
      ],
    } as never)
    const { ipc, router } = open('/events/e1?from=/calendar', {
      ...{ list_projects: [], list_contacts: [[contact('c1', { nickname: '一号' })], false] },
      get_event: stored,
      get_contact: contact('c1', { nickname: '一号' }),
      update_event: (args: { input: Record<string, unknown> }) => ({ ...stored, ...(args.input as object) }),
    })
    const related = await screen.findByRole('region', { name: '关联' })
    expect(within(related).getAllByRole('link').map((l) => l.textContent)).toEqual(['一号'])
    expect(within(related).getByText('（已删除）')).toBeInTheDocument()
    expect(screen.getByText(/· 2026\/12\/20 10:00$/)).toBeInTheDocument()
    expect(within(screen.getByRole('region', { name: '详情' })).getByText('结束时间').parentElement).toHaveTextContent(/^结束时间—$/)
    await userEvent.click(screen.getByRole('link', { name: '编辑' }))
    expect(await screen.findByDisplayValue('旧数据')).toBeInTheDocument()
    expect(await screen.findByRole('button', { name: '移除 一号' })).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/calendar'))
    // Nothing was changed: nothing is sent.
    expect(ipc.callsOf('update_event')).toEqual([])
    expect([ipc.callsOf('list_event_participants'), ipc.callsOf('add_event_participant'), ipc.callsOf('remove_event_participant')]).toEqual([[], [], []])
  })

  it('deletes after confirming and goes to from', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const { ipc, router } = open('/events/e1?from=/projects/p1', { get_event: event('e1'), delete_event: null })
    await userEvent.click(await screen.findByRole('button', { name: '删除' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/projects/p1'))
    expect(ipc.callsOf('delete_event')).toEqual([{ id: 'e1' }])
  })
})
