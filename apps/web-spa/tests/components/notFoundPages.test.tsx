import { screen } from '@testing-library/react'
import { beforeAll, describe, expect, it } from 'vitest'
import { routes } from '../../src/routes-config'
import { fail } from '../support/fakeIpc'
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
