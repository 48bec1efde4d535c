import { LEAVE_QUESTION } from '../../src/hooks/useLeaveGuard'
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { routes } from '../../src/routes-config'
import { DELETE_INTERACTION_CONFIRM } from '../../src/features/contacts/InteractionDetail'
import { contact, fail, tag } from '../support/fakeIpc'
import { action, event, project } from '../support/records'
import { renderApp } from '../support/renderApp'
import { endKeepingUnsaved } from '../../src/platform/flush'

type Args = Record<string, unknown>

function open(path: string, handlers: Record<string, unknown> = {}) {
  return renderApp(path, { table: routes, handlers: { list_note_backlinks: [], ...handlers } })
}

/** list_contacts over a fixed set in pages of `limit` after the cursor's id. */
function pagedContacts(all: ReturnType<typeof contact>[]) {
  return ({ p }: Args) => {
    const q = p as Args
    let rows = all
    if (q.tag_id) rows = rows.filter((c) => (c.tags as { id: string }[]).some((t) => t.id === q.tag_id))
    let start = 0
    if (q.cursor) start = rows.findIndex((c) => c.id === String(q.cursor).split(',')[1]) + 1
    const page = rows.slice(start, start + (q.limit as number))
    return [page, start + page.length < rows.length]
  }
}

afterEach(() => vi.restoreAllMocks())

const work = tag('t1', '同事', '#3b82f6')
const family = tag('t2', '家人', '#ef4444')
const idle = tag('t3', '球友')

describe('Tags', () => {
  // 450 contacts: only the 421st carries 家人, far beyond a first page of 20.
  const many = Array.from({ length: 450 }, (_, i) =>
    contact(`c${i}`, { nickname: `人${i}`, tags: i === 420 ? [family] : i % 2 ? [work] : [] }),
  )

  it('takes its figures from the backend, reading no contact', async () => {
    const { ipc } = open('/tags', {
      list_tags: [work, family, idle],
      list_contacts: pagedContacts(many),
      contact_list_counts: {
        total: 450,
        importance: { all: 450, high: 0, medium: 0, low: 450 },
        tags: { all: 450, untagged: 224, counts: [{ tag_id: 't1', count: 225 }, { tag_id: 't2', count: 1 }] },
      },
    })
    const stats = await screen.findByRole('region', { name: '统计' })
    await waitFor(() => expect(within(stats).getByText('已使用').nextSibling).toHaveTextContent('2'))
    expect(within(stats).getByText('未使用').nextSibling).toHaveTextContent('1')
    expect(within(stats).getByText('未打标签联系人').nextSibling).toHaveTextContent('224')
    expect(within(screen.getByRole('list', { name: '标签' })).getByText('1 个联系人')).toBeInTheDocument()
    expect(ipc.callsOf('contact_list_counts')).toEqual([{ p: { user_id: 'local-default', search: null, tag_id: null, importance: null } }])
    expect(ipc.callsOf('list_contacts')).toEqual([])
  })

  it('where the backend cannot count, counts every contact across pages, not the first 20', async () => {
    const { ipc } = open('/tags', { list_tags: [work, family, idle], list_contacts: pagedContacts(many), contact_list_counts: fail('未知命令') })
    const stats = await screen.findByRole('region', { name: '统计' })
    await waitFor(() => expect(within(stats).getByText('已使用').nextSibling).toHaveTextContent('2'))
    expect(within(stats).getByText('未使用').nextSibling).toHaveTextContent('1')
    expect(within(stats).getByText('未打标签联系人').nextSibling).toHaveTextContent('224')
    const calls = ipc.callsOf('list_contacts').map((a) => a.p as Args)
    expect(calls.map((c) => [c.sort_by, c.limit])).toEqual([
      ['updated_at', 200],
      ['updated_at', 200],
      ['updated_at', 200],
    ])
    expect(screen.getByText('3 个 · 2 个被使用')).toBeInTheDocument()
    const rows = screen.getByRole('list', { name: '标签' })
    expect(within(rows).getByRole('link', { name: '查看标签 家人' })).toHaveAttribute('href', '/tags/t2')
    expect(within(rows).getByText('1 个联系人')).toBeInTheDocument()
  })

  it('refuses a live name without a call, shows backend failures, and keeps the typed name', async () => {
    const user = userEvent.setup()
    const { ipc } = open('/tags', {
      list_tags: [work],
      list_contacts: pagedContacts([]),
      create_tag: fail('UNIQUE constraint failed: Tag.user_id, Tag.name'),
    })
    await screen.findByRole('link', { name: '同事' })
    await user.click(screen.getAllByRole('button', { name: '+ 新建标签' })[0])
    const name = await screen.findByLabelText('名称 *')
    await user.type(name, '同事')
    await user.click(screen.getByRole('button', { name: '创建' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('创建失败：已有同名标签「同事」')
    expect(ipc.callsOf('create_tag')).toEqual([])
    await user.clear(name)
    await user.type(name, ' 新朋友 ')
    await user.click(screen.getByRole('button', { name: '创建' }))
    expect(await screen.findByText('创建失败：UNIQUE constraint failed: Tag.user_id, Tag.name')).toBeInTheDocument()
    expect(ipc.callsOf('create_tag')).toEqual([{ input: { user_id: 'local-default', name: '新朋友' } }])
    expect(name).toHaveValue(' 新朋友 ')
  })

  it('leaving while a typed name is being created does not ask: it is on its way to the list', async () => {
    const user = userEvent.setup()
    let finish: (v: unknown) => void = () => undefined
    const made = new Promise((resolve) => (finish = resolve))
    const { router } = open('/tags', { list_tags: [work], list_contacts: pagedContacts([]), create_tag: () => made })
    await screen.findByRole('link', { name: '同事' })
    await user.click(screen.getAllByRole('button', { name: '+ 新建标签' })[0])
    await user.type(await screen.findByLabelText('名称 *'), '新朋友')
    await user.click(screen.getByRole('button', { name: '创建' }))
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await act(() => router.navigate('/today'))
    expect(confirm).not.toHaveBeenCalled()
    expect(router.state.location.pathname).toBe('/today')
    finish({ id: 't-new', user_id: 'local-default', name: '新朋友', color: null })
  })

  it('取消 of the new-tag form asks before a typed name goes, by each of its 取消 buttons', async () => {
    const user = userEvent.setup()
    open('/tags', { list_tags: [work], list_contacts: pagedContacts([]) })
    await screen.findByRole('link', { name: '同事' })
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    // Nothing typed: closes without asking.
    await user.click(screen.getAllByRole('button', { name: '+ 新建标签' })[0])
    await screen.findByLabelText('名称 *')
    await user.click(screen.getAllByRole('button', { name: '取消' })[0])
    expect(screen.queryByLabelText('名称 *')).toBeNull()
    expect(confirm).not.toHaveBeenCalled()
    await user.click(screen.getAllByRole('button', { name: '+ 新建标签' })[0])
    await user.type(await screen.findByLabelText('名称 *'), '新朋友')
    const cancels = screen.getAllByRole('button', { name: '取消' })
    expect(cancels).toHaveLength(3)
    for (const button of cancels) {
      confirm.mockClear()
      await user.click(button)
      expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
      expect(screen.getByLabelText('名称 *')).toHaveValue('新朋友')
    }
    confirm.mockReturnValue(true)
    await user.click(cancels[2])
    expect(screen.queryByLabelText('名称 *')).toBeNull()
    // Dropped when the user said so: the form opens empty again.
    await user.click(screen.getAllByRole('button', { name: '+ 新建标签' })[0])
    expect(await screen.findByLabelText('名称 *')).toHaveValue('')
  })

  it.each([
    ['a typed new name', async (user: ReturnType<typeof userEvent.setup>) => {
      await user.click(screen.getAllByRole('button', { name: '+ 新建标签' })[0])
      await user.type(await screen.findByLabelText('名称 *'), '新朋友')
    }],
    ['a changed name in a rename', async (user: ReturnType<typeof userEvent.setup>) => {
      await user.click(screen.getByRole('button', { name: '重命名标签 同事' }))
      await user.type(screen.getByLabelText('新名称'), '们')
    }],
  ])('leaving the tag page with %s asks, and stays on 取消', async (_what, typeIn) => {
    const user = userEvent.setup()
    const { router } = open('/tags', { list_tags: [work], list_contacts: pagedContacts([]) })
    await screen.findByRole('link', { name: '同事' })
    await typeIn(user)
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await act(() => router.navigate('/today'))
    expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
    expect(router.state.location.pathname).toBe('/tags')
    confirm.mockReturnValue(true)
    await act(() => router.navigate('/today'))
    await waitFor(() => expect(router.state.location.pathname).toBe('/today'))
  })

  it('取消 or Esc of a rename asks before a changed name goes, and not for an unchanged one', async () => {
    const user = userEvent.setup()
    open('/tags', { list_tags: [work], list_contacts: pagedContacts([]) })
    await screen.findByRole('link', { name: '同事' })
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await user.click(screen.getByRole('button', { name: '重命名标签 同事' }))
    await user.keyboard('{Escape}')
    expect(screen.queryByLabelText('新名称')).toBeNull()
    expect(confirm).not.toHaveBeenCalled()
    await user.click(screen.getByRole('button', { name: '重命名标签 同事' }))
    await user.type(screen.getByLabelText('新名称'), '们')
    await user.keyboard('{Escape}')
    await user.click(screen.getByRole('button', { name: '取消' }))
    expect(confirm.mock.calls).toEqual([[LEAVE_QUESTION], [LEAVE_QUESTION]])
    expect(screen.getByLabelText('新名称')).toHaveValue('同事们')
    confirm.mockReturnValue(true)
    await user.click(screen.getByRole('button', { name: '取消' }))
    expect(screen.queryByLabelText('新名称')).toBeNull()
  })

  it('a new tag name and a typed rename are kept when the program ends without asking, and offered back on the next visit', async () => {
    const user = userEvent.setup()
    const { unmount } = open('/tags', {
      list_tags: [work],
      list_contacts: pagedContacts([]),
      find_recovery_copy: null,
      drop_recovery_copy: null,
    })
    await screen.findByRole('link', { name: '同事' })
    await user.click(screen.getByRole('button', { name: '重命名标签 同事' }))
    await user.type(screen.getByLabelText('新名称'), '们')
    // A typed rename is kept with the tag it renames.
    expect(await act(() => endKeepingUnsaved())).toEqual({
      copies: [{ key: 'form:/tags', text: JSON.stringify({ rename: { id: work.id, name: '同事们' } }) }],
    })
    await user.click(screen.getAllByRole('button', { name: '+ 新建标签' })[0])
    await user.type(await screen.findByLabelText('名称 *'), '新朋友')
    expect(await act(() => endKeepingUnsaved())).toEqual({
      copies: [{ key: 'form:/tags', text: JSON.stringify({ name: '新朋友', rename: { id: work.id, name: '同事们' } }) }],
    })
    unmount()

    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const again = open('/tags', {
      list_tags: [work],
      list_contacts: pagedContacts([]),
      find_recovery_copy: { key: 'form:/tags', saved_at: '2026-12-14T07:02:00.000Z', text: JSON.stringify({ rename: { id: work.id, name: '同事们' } }) },
      drop_recovery_copy: null,
    })
    expect(await screen.findByLabelText('新名称')).toHaveValue('同事们')
    expect(screen.queryByLabelText('名称 *')).toBeNull()
    again.unmount()

    vi.spyOn(window, 'confirm').mockReturnValue(true)
    open('/tags', {
      list_tags: [work],
      list_contacts: pagedContacts([]),
      find_recovery_copy: { key: 'form:/tags', saved_at: '2026-12-14T07:02:00.000Z', text: '{"name":"新朋友"}' },
      drop_recovery_copy: null,
    })
    expect(await screen.findByLabelText('名称 *')).toHaveValue('新朋友')
  })

  it('a deleted tag leaves the cached contacts: a contact page visited before no longer shows it', async () => {
    const user = userEvent.setup()
    let deleted = false
    let reads = 0
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    const { ipc, router } = open('/contacts/c1', {
      list_tags: () => (deleted ? [work] : [work, family]),
      list_contacts: pagedContacts([]),
      delete_tag: () => ((deleted = true), null),
      // The second read of the contact waits: the page shows its cached copy meanwhile.
      get_contact: async () => {
        if (++reads > 1) await held
        return contact('c1', { nickname: '阿姐', tags: deleted ? [work] : [work, family] })
      },
      list_interactions: [],
      list_reminders: [],
      list_actions: [],
      list_events: [],
      list_projects_for_contact: [],
    })
    expect((await screen.findAllByText('阿姐')).length).toBeGreaterThan(0)
    expect(await screen.findByText('家人')).toBeInTheDocument()
    await router.navigate('/tags')
    const rows = await screen.findByRole('list', { name: '标签' })
    const row = (await within(rows).findByRole('link', { name: '家人' })).closest('li')!
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    await user.click(within(row).getByRole('button', { name: '删除' }))
    await waitFor(() => expect(ipc.callsOf('delete_tag')).toEqual([{ id: 't2' }]))
    await waitFor(() => expect(within(rows).queryByRole('link', { name: '家人' })).not.toBeInTheDocument())
    await router.navigate('/contacts/c1')
    expect((await screen.findAllByText('阿姐')).length).toBeGreaterThan(0)
    expect(screen.getByText('同事')).toBeInTheDocument()
    expect(screen.queryByText('家人')).not.toBeInTheDocument()
    release()
  })

  it('renames a tag in its row: refuses another tag\'s name without a call, then every cached page shows the new name', async () => {
    const user = userEvent.setup()
    let renamed = false
    let reads = 0
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    const grown = tag('t2', '亲人', '#06b6d4')
    const { ipc, router } = open('/contacts/c1', {
      list_tags: () => (renamed ? [grown, work] : [work, family]),
      list_contacts: pagedContacts([]),
      update_tag: ({ input }: Args) => {
        if ((input as Args).name === '坏名') return fail('已有同名标签「坏名」')
        renamed = true
        return grown
      },
      // The second read of the contact waits: the page shows its cached copy meanwhile.
      get_contact: async () => {
        if (++reads > 1) await held
        return contact('c1', { nickname: '阿姐', tags: [work, renamed ? grown : family] })
      },
      list_interactions: [],
      list_reminders: [],
      list_actions: [],
      list_events: [],
      list_projects_for_contact: [],
    })
    expect(await screen.findByText('家人')).toBeInTheDocument()
    await router.navigate('/tags')
    const rows = await screen.findByRole('list', { name: '标签' })
    await user.click(await within(rows).findByRole('button', { name: '重命名标签 家人' }))
    const form = within(rows).getByRole('form', { name: '重命名标签 家人' })
    const field = within(form).getByRole('textbox', { name: '新名称' })
    expect(field).toHaveValue('家人')
    await user.clear(field)
    await user.type(field, '同事')
    await user.click(within(form).getByRole('button', { name: '保存' }))
    expect(await within(form).findByRole('alert')).toHaveTextContent('重命名失败：已有同名标签「同事」')
    expect(ipc.callsOf('update_tag')).toEqual([])
    // The backend's refusal shows in the row, which keeps the typed name.
    await user.clear(field)
    await user.type(field, '坏名')
    await user.click(within(form).getByRole('button', { name: '保存' }))
    expect(await within(form).findByRole('alert')).toHaveTextContent('重命名失败：已有同名标签「坏名」')
    expect(field).toHaveValue('坏名')
    await user.clear(field)
    await user.type(field, ' 亲人 ')
    await user.click(within(form).getByRole('button', { name: '保存' }))
    await waitFor(() => expect(within(rows).getByRole('link', { name: '亲人' })).toBeInTheDocument())
    expect(ipc.callsOf('update_tag').at(-1)).toEqual({ input: { id: 't2', name: '亲人' } })
    expect(within(rows).queryByRole('link', { name: '家人' })).not.toBeInTheDocument()
    await router.navigate('/contacts/c1')
    expect((await screen.findAllByText('阿姐')).length).toBeGreaterThan(0)
    expect(screen.getByRole('link', { name: '亲人' })).toHaveAttribute('href', '/tags/t2')
    expect(screen.queryByText('家人')).not.toBeInTheDocument()
    release()
  })

  it('deletes after confirmation and shows a failed deletion', async () => {
    const user = userEvent.setup()
    const { ipc } = open('/tags', { list_tags: [work], list_contacts: pagedContacts([]), delete_tag: fail('database is locked') })
    const row = (await screen.findByRole('link', { name: '同事' })).closest('li')!
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    await user.click(within(row).getByRole('button', { name: '删除' }))
    expect(confirm).toHaveBeenCalledWith('确定要删除标签「同事」吗？')
    expect(await screen.findByRole('alert')).toHaveTextContent('删除失败：database is locked')
    expect(ipc.callsOf('delete_tag')).toEqual([{ id: 't1' }])
  })
})

describe('TagDetail', () => {
  it('lists every contact of the tag, paged to the end', async () => {
    const people = Array.from({ length: 205 }, (_, i) =>
      contact(`c${i}`, { nickname: `人${i}`, tags: [work], importance: i === 0 ? 'normal' : 'high', company: i === 0 ? 'Acme' : null }),
    )
    const { ipc } = open('/tags/t1', { list_tags: [work, family], list_contacts: pagedContacts(people) })
    expect(await screen.findByText('205 个联系人', {}, { timeout: 15000 })).toBeInTheDocument()
    const first = screen.getByRole('link', { name: /人0 · Acme/ })
    expect(first).toHaveAttribute('href', '/contacts/c0?from=%2Ftags%2Ft1')
    expect(within(first).getByText('普通')).toBeInTheDocument()
    expect(ipc.callsOf('list_contacts').map((a) => (a.p as Args).tag_id)).toEqual(['t1', 't1'])
  }, 60_000) // two hundred rows drawn in jsdom: slow on a busy machine

  it('shows each contact with the avatar the contacts list shows: its picture, else the same initials on the same colour', async () => {
    const people = [
      contact('c1', { nickname: '👨‍👩‍👧 一家', tags: [work] }),
      contact('c2', { nickname: 'ann lee', tags: [work] }),
      contact('c3', { nickname: '司马相如', tags: [work], avatar_storage_key: 'u/avatar/contact/c3/k.webp' }),
    ]
    const avatars = () =>
      [...document.querySelectorAll('.avatar')].map((a) => ({
        text: a.textContent,
        background: (a as HTMLElement).style.background,
        picture: a.querySelector('img')?.getAttribute('src') ?? null,
      }))
    const handlers = { list_tags: [work], list_contacts: pagedContacts(people) }
    const tagPage = open('/tags/t1', handlers)
    await screen.findByText('3 个联系人')
    const onTagPage = avatars()
    tagPage.unmount()
    open('/contacts', handlers)
    await screen.findByText('司马相如')
    expect(onTagPage).toEqual(avatars())
    expect(onTagPage.map((a) => a.text)).toEqual(['👨‍👩‍👧', 'AN', ''])
    expect(onTagPage[2].picture).toMatch(/\/files\/u\/avatar\/contact\/c3\/k\.webp\?v=/)
  })

  it('says when the tag does not exist or a list fails', async () => {
    const missing = open('/tags/nope', { list_tags: [work], list_contacts: pagedContacts([]) })
    expect(await screen.findByRole('heading', { name: '标签不存在或已被删除' })).toBeInTheDocument()
    expect(screen.getByRole('link', { name: '返回标签' })).toHaveAttribute('href', '/tags')
    missing.unmount()
    open('/tags/t1', { list_tags: fail('tags broke'), list_contacts: fail('contacts broke') })
    expect(await screen.findByText('加载失败：tags broke')).toBeInTheDocument()
  })
})

describe('SearchPage', () => {
  const results = {
    contacts: [contact('c1', { nickname: '张三', company: 'Acme' })],
    interactions: [
      { id: 'i1', user_id: 'local-default', contact_id: 'c1', action_id: null, event_id: null, occurred_at: '2026-05-01T02:00:00.000Z', channel: null, summary: '聊方案', source: 'action', created_at: 'x', deleted_at: null },
    ],
    events: [event('e1', { title: '旧会', archived_at: '2026-01-01T00:00:00.000Z' })],
    actions: [action('a1', { title: '写报价' })],
    projects: [project('p1', '年度合同')],
    notes: [{ id: 'n1', user_id: 'local-default', title: '', body: '## 会议纪要\n…', archived_at: null, created_at: 'x', updated_at: '2026-05-01T02:00:00.000Z', deleted_at: null }],
  }

  it('searches after the text settles, counts all six lists whatever the filter', async () => {
    const user = userEvent.setup()
    const { ipc } = open('/search', { search: results })
    const field = await screen.findByRole('searchbox', { name: '搜索关键词' })
    expect(screen.getByText('想找什么？')).toBeInTheDocument()
    await user.type(field, '张')
    expect(ipc.callsOf('search')).toEqual([]) // not before the 300 ms pause
    expect(await screen.findByText('「张」共 6 条结果')).toBeInTheDocument()
    expect(ipc.callsOf('search')).toEqual([{ user_id: 'local-default', query: '张', limit: null, include_archived: true }])
    expect(screen.getByText('✅ 来自待办')).toBeInTheDocument()
    expect(screen.getByText('会议纪要')).toBeInTheDocument()
    expect(screen.getByRole('link', { name: /📦 旧会/ })).toHaveClass('search-row--archived')
    await user.click(screen.getByRole('radio', { name: '📁 项目' }))
    expect(screen.queryByRole('region', { name: '联系人' })).toBeNull()
    expect(screen.getByRole('region', { name: '项目' })).toBeInTheDocument()
    expect(screen.getByText('「张」共 6 条结果')).toBeInTheDocument()
    await user.click(screen.getByRole('checkbox'))
    await waitFor(() => expect(ipc.callsOf('search')).toHaveLength(2))
    expect(ipc.callsOf('search')[1].include_archived).toBe(false)
    // Typing and clearing within the pause searches nothing more.
    await user.type(field, 'x{Backspace}{Backspace}')
    expect(await screen.findByText('想找什么？')).toBeInTheDocument()
    await new Promise((r) => setTimeout(r, 400))
    expect(ipc.callsOf('search')).toHaveLength(2)
  })

  it('starts with the palette\'s words from "q" and searches them at once', async () => {
    const { ipc } = open('/search?q=%E5%BC%A0%20%26', { search: results })
    expect(await screen.findByRole('searchbox', { name: '搜索关键词' })).toHaveValue('张 &')
    expect(await screen.findByText('「张 &」共 6 条结果')).toBeInTheDocument()
    expect(ipc.callsOf('search')).toEqual([{ user_id: 'local-default', query: '张 &', limit: null, include_archived: true }])
  })

  it('says how many rows each kind has in all and shows more of them on request', async () => {
    const user = userEvent.setup()
    const talk = (n: number) => ({ ...results.interactions[0], id: `i${n}`, summary: `聊方案 ${n}` })
    const { ipc } = open('/search?q=%E8%81%8A', {
      search: (args: { limit: number | null }) => ({ ...results, interactions: Array.from({ length: args.limit ?? 20 }, (_, n) => talk(n)) }),
      search_counts: { contacts: 1, interactions: 477, events: 1, actions: 1, projects: 1, notes: 1 },
    })
    expect(await screen.findByText('「聊」共 482 条结果')).toBeInTheDocument()
    const talks = screen.getByRole('region', { name: '互动' })
    expect(within(talks).getByRole('heading')).toHaveTextContent('互动 · 20 / 477')
    expect(within(talks).getAllByRole('link', { name: /聊方案/ })).toHaveLength(20)
    expect(within(screen.getByRole('region', { name: '联系人' })).queryByRole('button', { name: /显示更多/ })).toBeNull()
    await user.click(within(talks).getByRole('button', { name: '显示更多（还有 457 条）' }))
    await waitFor(() => expect(within(talks).getAllByRole('link', { name: /聊方案/ })).toHaveLength(120))
    expect(ipc.callsOf('search').map((a) => a.limit)).toEqual([null, 120])
    expect(ipc.callsOf('search_counts')).toEqual([{ user_id: 'local-default', query: '聊', include_archived: true }])
    expect(within(talks).getByRole('heading')).toHaveTextContent('互动 · 120 / 477')
  })

  it('keeps its words, filter and rows in the address, follows new words there, and its results lead back to it', async () => {
    const user = userEvent.setup()
    const { ipc, router } = open('/search', { search: results, get_note: results.notes[0], list_note_links: [] })
    const field = await screen.findByRole('searchbox', { name: '搜索关键词' })
    await user.type(field, '张')
    expect(await screen.findByText('「张」共 6 条结果')).toBeInTheDocument()
    await user.click(screen.getByRole('radio', { name: '📝 笔记' }))
    const here = '/search?q=%E5%BC%A0&f=note'
    expect(window.location.pathname + window.location.search).toBe(here)
    expect(screen.getByRole('link', { name: /会议纪要/ })).toHaveAttribute('href', `/notes/n1?from=${encodeURIComponent(here)}`)
    // The palette's "查看全部结果" on this page: new words in the address.
    await act(() => router.navigate('/search?q=%E6%9D%8E'))
    expect(await screen.findByText('「李」共 6 条结果')).toBeInTheDocument()
    expect(field).toHaveValue('李')
    expect(ipc.callsOf('search').map((a) => a.query)).toEqual(['张', '李'])
    // Back from a result: the same words and filter, the rows shown again.
    await act(() => router.navigate(`/events/e1?from=${encodeURIComponent(here)}`))
    await act(() => router.navigate(here))
    expect(await screen.findByRole('searchbox', { name: '搜索关键词' })).toHaveValue('张')
    expect(await screen.findByText('「张」共 6 条结果')).toBeInTheDocument()
    expect(screen.getByRole('radio', { name: '📝 笔记' })).toHaveAttribute('aria-checked', 'true')
    expect(screen.queryByRole('region', { name: '联系人' })).toBeNull()
  })

  it('shows a failure in the results area and keeps the field', async () => {
    const user = userEvent.setup()
    open('/search', { search: fail('database is locked') })
    const field = await screen.findByRole('searchbox', { name: '搜索关键词' })
    await user.type(field, '李')
    expect(await screen.findByText('搜索失败：database is locked', {}, { timeout: 4000 })).toBeInTheDocument()
    expect(field).toHaveValue('李')
    expect(screen.getByRole('radiogroup', { name: '筛选类型' })).toBeInTheDocument()
  })
})

describe('ArchivePage', () => {
  // The backend's archived lists: each kind's rows, the first `limit` (all for a negative one).
  const archivedOf =
    (rows: Partial<Record<string, { id: string; title: string; archived_at?: string | null }[]>>) =>
    (args: { entity: string; limit?: number }) => {
      const all = (rows[args.entity] ?? []).map((r) => ({ id: r.id, title: r.title, archived_at: r.archived_at ?? null }))
      return args.limit !== undefined && args.limit >= 0 ? all.slice(0, args.limit) : all
    }
  const archivedAction = action('a1', { title: '旧待办', archived_at: '2026-05-01T02:00:00.000Z' })
  const archivedEvent = event('e1', { title: '旧会', archived_at: '2026-05-02T02:00:00.000Z' })

  it('shows the figures and lists, restores one row with archived_at null', async () => {
    const user = userEvent.setup()
    const { ipc } = open('/archive', {
      archive_summary: { action_count: 1, event_count: 1, project_count: 0, action_30d: 1, event_30d: 0, project_30d: 0 },
      list_archived: archivedOf({ action: [archivedAction, action('live', { archived_at: null })], event: [archivedEvent] }),
      update_action: archivedAction,
    })
    expect(await screen.findByText('共 2 项 · 最近 30 天新增 1 项')).toBeInTheDocument()
    expect(ipc.callsOf('list_archived')).toContainEqual({ user_id: 'local-default', entity: 'action', limit: 50 })
    const actions = screen.getByRole('region', { name: '待办' })
    expect(within(actions).getByRole('link', { name: /📦 旧待办/ })).toHaveAttribute('href', '/actions/a1?from=/archive')
    expect(within(screen.getByRole('region', { name: '项目' })).getByText('没有已归档的 项目')).toBeInTheDocument()
    await user.click(within(actions).getByRole('button', { name: '取消归档' }))
    await waitFor(() => expect(ipc.callsOf('update_action')).toEqual([{ input: { id: 'a1', archived_at: null } }]))
  })

  it('keeps the subtitle loading when the summary fails, and tells failed restores and sweeps', async () => {
    const user = userEvent.setup()
    open('/archive', {
      archive_summary: fail('no summary'),
      list_archived: (args: { entity: string }) =>
        args.entity === 'event' ? Promise.reject('events broke') : archivedOf({ action: [archivedAction] })(args as never),
      update_action: fail('database is locked'),
      archive_sweep: fail('disk full'),
    })
    expect(await screen.findByRole('link', { name: /📦 旧待办/ })).toBeInTheDocument()
    expect(screen.getByText('加载中…', { selector: '.page-header__subtitle' })).toBeInTheDocument()
    expect(within(screen.getByRole('region', { name: '日程' })).getByText('加载失败：events broke')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: '全部取消归档' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('取消归档失败：database is locked')
    await user.click(screen.getByRole('button', { name: '立即归档' }))
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('归档失败：disk full'))
  })

  it('shows the latest 50 of more with the true total, more on demand, and restores a whole section', async () => {
    const user = userEvent.setup()
    const many = Array.from({ length: 103 }, (_, i) => event(`e${i}`, { title: `会 ${i}`, archived_at: '2026-05-02T02:00:00.000Z' }))
    const { ipc } = open('/archive', {
      archive_summary: { action_count: 0, event_count: 103, project_count: 0, action_30d: 0, event_30d: 103, project_30d: 0 },
      list_archived: archivedOf({ event: many }),
      update_event: (a: { input: { id: string } }) => a.input,
    })
    expect(await screen.findByText('共 103 项 · 最近 30 天新增 103 项')).toBeInTheDocument()
    const events = screen.getByRole('region', { name: '日程' })
    await within(events).findByText('显示最近 50 项，共 103 项')
    expect(within(events).getByRole('heading')).toHaveTextContent('日程 · 103')
    // Rows counted without role queries, which are slow over many rows.
    const rows = () => events.querySelectorAll('li.archive-row').length
    expect(rows()).toBe(50)
    await user.click(within(events).getByRole('button', { name: '加载更多' }))
    await waitFor(() => expect(rows()).toBe(100))
    expect(ipc.callsOf('list_archived')).toContainEqual({ user_id: 'local-default', entity: 'event', limit: 100 })
    await user.click(within(events).getByRole('button', { name: '加载更多' }))
    await waitFor(() => expect(rows()).toBe(103))
    expect(within(events).queryByText(/显示最近/)).toBeNull()
    await user.click(within(events).getByRole('button', { name: '全部取消归档' }))
    await waitFor(() => expect(ipc.callsOf('update_event')).toHaveLength(103))
    expect(ipc.callsOf('list_archived')).toContainEqual({ user_id: 'local-default', entity: 'event', limit: -1 })
  })

  it('reports the sweep, 0 when nothing was due', async () => {
    const user = userEvent.setup()
    open('/archive', {
      archive_summary: { action_count: 0, event_count: 0, project_count: 0, action_30d: 0, event_30d: 0, project_30d: 0 },
      list_archived: [],
      archive_sweep: 0,
    })
    expect(await screen.findByText('还没有归档内容')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: '立即归档' }))
    expect(await screen.findByText('✓ 已归档 0 项')).toBeInTheDocument()
  })
})

describe('InteractionDetail', () => {
  const base = {
    id: 'i1',
    user_id: 'local-default',
    contact_id: 'c1',
    action_id: null,
    event_id: null,
    occurred_at: '2026-05-01T02:03:45.678Z',
    channel: 'Slack',
    summary: '第一行\n第二行',
    source: 'archive',
    created_at: 'x',
    deleted_at: null,
  }

  it('shows the back link, the sections, and saves only the changed time, in UTC', async () => {
    const user = userEvent.setup()
    const { ipc } = open('/interactions/i1?from=/today', {
      get_interaction: base,
      get_contact: contact('c1', { nickname: '张三' }),
      update_interaction: base,
    })
    expect(await screen.findByRole('link', { name: '← 今天' })).toHaveAttribute('href', '/today')
    expect(screen.getByText('来源')).toBeInTheDocument()
    expect(screen.getByText(/第一行/)).toHaveTextContent('第一行 第二行')
    expect(await screen.findByRole('link', { name: '👥 张三' })).toHaveAttribute('href', '/contacts/c1?from=%2Finteractions%2Fi1')
    await user.click(screen.getByRole('button', { name: '编辑' }))
    expect(screen.getByLabelText('渠道')).toHaveValue('Slack')
    const time = screen.getByLabelText('时间')
    fireEvent.change(time, { target: { value: '' } })
    expect(screen.getByRole('button', { name: '保存' })).toBeDisabled()
    fireEvent.change(time, { target: { value: '2026-05-01T10:03' } })
    await user.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(ipc.callsOf('update_interaction')).toHaveLength(1))
    // Only the changed time goes, in UTC: the stored channel and summary stay as they are.
    expect(ipc.callsOf('update_interaction')[0].input).toEqual({ id: 'i1', occurred_at: new Date(2026, 4, 1, 10, 3, 0, 0).toISOString() })
  })

  it('keeps the form and tells a failed save; a failed delete stays on the page', async () => {
    const user = userEvent.setup()
    open('/interactions/i1', {
      get_interaction: { ...base, source: 'manual' },
      get_contact: fail('gone'),
      update_interaction: fail('database is locked'),
      delete_interaction: fail('disk full'),
    })
    expect(await screen.findByRole('link', { name: '← 联系人列表' })).toHaveAttribute('href', '/contacts')
    expect(screen.queryByText('来源')).toBeNull()
    await user.click(screen.getByRole('button', { name: '编辑' }))
    await user.type(screen.getByLabelText('摘要'), '!')
    await user.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByText('保存失败：database is locked')).toBeInTheDocument()
    expect(screen.getByLabelText('摘要')).toHaveValue('第一行\n第二行!')
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    await user.click(screen.getAllByRole('button', { name: '取消' })[0])
    expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
    await user.click(screen.getByRole('button', { name: '删除' }))
    expect(confirm).toHaveBeenCalledWith(DELETE_INTERACTION_CONFIRM)
    expect(await screen.findByRole('alert')).toHaveTextContent('删除失败：disk full')
  })
})
