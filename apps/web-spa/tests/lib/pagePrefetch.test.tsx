// The main pages' first answers asked ahead at idle: each page finds what it
// asks for as it opens already in the cache (the same keys), so it draws
// complete even while the backend is slow to answer again.

import { screen, within } from '@testing-library/react'
import { beforeAll, describe, expect, it } from 'vitest'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { queryKeys } from '../../src/lib/adapter/query'
import { pageQueries } from '../../src/lib/pagePrefetch'
import { routes } from '../../src/routes-config'
import { contact, createFakeIpc, LOCAL_USER } from '../support/fakeIpc'
import { action, event, project } from '../support/records'
import { renderApp, testQueryClient } from '../support/renderApp'

const soon = new Date(Date.now() + 3_600_000).toISOString()
// More rows than a first page holds, so the lists show "加载更多".
const inbox = Array.from({ length: 25 }, (_, i) => action(`b${i}`, { title: i === 0 ? '买票' : `收 ${i}` }))
const archived = Array.from({ length: 60 }, (_, i) => action(`x${i}`, { title: i === 0 ? '旧事' : `旧 ${i}`, archived_at: '2026-11-01T00:00:00.000Z' }))

const ANSWERS: Record<string, unknown> = {
  get_local_user: LOCAL_USER,
  take_pending_md_path: null,
  due_actions: { items: [action('a1', { title: '交报告', status: 'open', due_at: soon })], total: 1, overdue: 0 },
  list_events: [event('e1', { title: '周会', start_at: soon, end_at: null })],
  list_interactions: [],
  list_projects: [project('p1', '新官网')],
  list_project_page: { items: [project('p1', '新官网')], cursor: null, has_more: false },
  project_list_counts: { all: 1, active: 1, done: 0, templates: { general: 1 }, matching: 1 },
  keep_in_touch_due: { items: [contact('c1', { nickname: '阿强' })], total: 1 },
  list_notes: [[], false],
  list_actions: (a: { group: string; limit: number }) => (a.group === 'inbox' ? inbox.slice(0, a.limit) : []),
  action_board_counts: {
    groups: { inbox: { count: 25, overdue: 0 }, open: { count: 0, overdue: 0 }, waiting: { count: 0, overdue: 0 }, done: { count: 0, overdue: 0 } },
    overdue: 0,
    done_today: 0,
    all: 25,
    priorities: { 0: 25, 1: 0, 2: 0, 3: 0 },
  },
  archive_counts: { action: 60, event: 0, project: 0 },
  get_upcoming_events: [event('e1', { title: '周会', start_at: soon, end_at: null })],
  archive_summary: { action_count: 60, event_count: 0, project_count: 0, action_30d: 60, event_30d: 0, project_30d: 0 },
  list_archived: (a: { entity: string; limit: number }) => (a.entity === 'action' ? archived.slice(0, a.limit) : []),
  list_note_backlinks: [],
}

/** What shows that each page has drawn its rows. */
const PAGES: [path: string, shows: RegExp][] = [
  ['/today', /交报告/],
  ['/actions', /买票/],
  ['/calendar', /周会/],
  ['/projects', /新官网/],
  ['/archive', /旧事/],
]

beforeAll(async () => {
  await Promise.all([
    import('../../src/features/work/ActionsList'),
    import('../../src/features/work/Calendar'),
    import('../../src/features/projects/ProjectsList'),
    import('../../src/routes/Archive'),
  ])
}, 60_000)

describe('the main pages asked ahead', () => {
  it.each(PAGES)('%s draws from what was asked ahead, with no loading line, while the backend is slow', async (path, shows) => {
    const ipc = createFakeIpc(ANSWERS)
    const adapter = new DesktopAdapter(ipc)
    const client = testQueryClient()
    client.setQueryData(queryKeys.localUser, LOCAL_USER)
    await Promise.all(
      pageQueries(adapter, LOCAL_USER.id, Date.now())
        .flat()
        .map((q) => client.prefetchQuery(q)),
    )
    // From now on every answer is late: only the cache can draw the page.
    const never = () => new Promise(() => undefined)
    for (const cmd of Object.keys(ipc.handlers)) if (cmd !== 'get_local_user' && cmd !== 'take_pending_md_path') ipc.handlers[cmd] = never

    renderApp(path, { table: routes, handlers: ANSWERS, queryClient: client, adapter: () => adapter })
    const main = await screen.findByRole('main')
    expect((await within(main).findAllByText(shows)).length).toBeGreaterThan(0)
    // A list read again in the background is not "loading more": its 加载更多 stays.
    expect(main.textContent).not.toMatch(/加载中|正在加载/)
  })
})
