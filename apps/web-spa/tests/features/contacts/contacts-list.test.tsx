import { act, fireEvent, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it, vi } from 'vitest'
import { routes } from '../../../src/routes-config'
import { contact, fail, tag } from '../../support/fakeIpc'
import { renderApp } from '../../support/renderApp'

type Args = Record<string, unknown>

/** Row titles only: the avatars show the same two characters as initials. */
const TITLE = { selector: '.row-card__title' }

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

/** list_contacts over a fixed set: filters by importance and tag, pages of `limit` after the cursor's id. */
function listOver(all: ReturnType<typeof contact>[]) {
  return ({ p }: Args) => {
    const q = p as Args
    let rows = all
    if (q.importance) rows = rows.filter((c) => c.importance === q.importance)
    if (q.tag_id) rows = rows.filter((c) => (c.tags as { id: string }[]).some((t) => t.id === q.tag_id))
    if (q.search) rows = rows.filter((c) => c.nickname.includes(q.search as string))
    let start = 0
    if (q.cursor) start = rows.findIndex((c) => c.id === String(q.cursor).split(',')[1]) + 1
    const page = rows.slice(start, start + (q.limit as number))
    return [page, start + page.length < rows.length]
  }
}

/** contact_list_counts over the same set, as the backend counts: importance levels under the search and tag, tags under the search and importance. */
function countsOver(all: ReturnType<typeof contact>[]) {
  return ({ p }: Args) => {
    const q = p as Args
    const search = (c: ReturnType<typeof contact>) => !q.search || c.nickname.includes(q.search as string)
    const byTag = (c: ReturnType<typeof contact>) => !q.tag_id || (c.tags as { id: string }[]).some((t) => t.id === q.tag_id)
    const byLevel = (c: ReturnType<typeof contact>) => !q.importance || c.importance === q.importance
    const levels = all.filter((c) => search(c) && byTag(c))
    const tagged = all.filter((c) => search(c) && byLevel(c))
    const tagCounts = new Map<string, number>()
    for (const c of tagged) for (const t of c.tags as { id: string }[]) tagCounts.set(t.id, (tagCounts.get(t.id) ?? 0) + 1)
    const level = (v: string) => levels.filter((c) => c.importance === v).length
    return {
      total: all.filter((c) => search(c) && byTag(c) && byLevel(c)).length,
      importance: { all: levels.length, high: level('high'), medium: level('medium'), low: level('low') },
      tags: { all: tagged.length, counts: [...tagCounts].map(([tag_id, count]) => ({ tag_id, count })) },
    }
  }
}

const work = tag('t1', '同事', '#3b82f6')
const family = tag('t2', '家人', '#ef4444')
const unused = tag('t3', '球友')

const people = [
  contact('c1', { nickname: '张三', importance: 'high', tags: [work], company: 'Acme', name: '张老三' }),
  contact('c2', { nickname: '李四', importance: 'high', tags: [work, family] }),
  contact('c3', { nickname: '王五', importance: 'low', tags: [] }),
]

function openList(handlers: Record<string, unknown> = {}) {
  return renderApp('/contacts', {
    table: routes,
    handlers: { list_tags: [work, family, unused], list_contacts: listOver(people), contact_list_counts: countsOver(people), ...handlers },
  })
}

describe('ContactsList', () => {
  it('asks for the first page with the exact arguments and shows rows, counts and links', async () => {
    const { ipc } = openList()
    expect(await screen.findByText('张三', TITLE)).toBeInTheDocument()
    expect(ipc.callsOf('list_contacts')[0]).toEqual({
      p: { sort_by: 'last_interaction_at', limit: 20, cursor: null, user_id: 'local-default', tag_id: null, search: null, importance: null },
    })
    expect(screen.getByText(/3 个人 ·/)).toHaveTextContent('3 个人 · 按标签和重要性管理你的人脉网络')
    const imp = screen.getByRole('group', { name: '重要性' })
    // The three levels are always offered.
    await waitFor(() => expect(within(imp).getAllByRole('button').map((b) => b.textContent)).toEqual(['●全部3', '高2', '中0', '低1']))
    expect(ipc.callsOf('contact_list_counts')[0]).toEqual({ p: { user_id: 'local-default', search: null, tag_id: null, importance: null } })
    const tags = screen.getByRole('group', { name: '标签' })
    // A tag no contact carries is left out.
    expect(within(tags).getAllByRole('button').map((b) => b.textContent)).toEqual(['全部3', '同事2', '家人1'])
    const row = screen.getByText('张三', TITLE).closest('li')!
    expect(within(row).getByText('张老三')).toBeInTheDocument()
    expect(within(row).getByText('· Acme')).toBeInTheDocument()
    expect(within(row).getByRole('link', { name: '打开 张三' })).toHaveAttribute('href', '/contacts/c1?from=/contacts')
  })

  it('choosing an importance keeps every level offered; 清除筛选 resets filters and sort', async () => {
    const user = userEvent.setup({ delay: null })
    const { ipc } = openList()
    await screen.findByText('张三', TITLE)
    await user.click(within(screen.getByRole('group', { name: '排序' })).getByRole('button', { name: '姓名 A-Z' }))
    await waitFor(() => expect(ipc.callsOf('list_contacts').at(-1)).toMatchObject({ p: { sort_by: 'nickname' } }))
    await screen.findByText('王五', TITLE)
    await user.click(within(screen.getByRole('group', { name: '重要性' })).getByRole('button', { name: /高/ }))
    await waitFor(() =>
      expect(ipc.callsOf('list_contacts').at(-1)).toMatchObject({ p: { importance: 'high', sort_by: 'nickname', cursor: null } }),
    )
    await screen.findByText('张三', TITLE)
    expect(screen.queryByText('王五', TITLE)).toBeNull()
    // The levels count under the other filters, so the others stay offered with their numbers.
    expect(within(screen.getByRole('group', { name: '重要性' })).getAllByRole('button').map((b) => b.textContent)).toEqual(['●全部3', '高2', '中0', '低1'])
    await waitFor(() => expect(screen.getByText(/2 个人 ·/)).toBeInTheDocument())
    // The folded filter column's control counts the filter set (the sort is none).
    expect(screen.getByRole('button', { name: /^筛选/ })).toHaveTextContent('筛选 · 1')
    await user.click(screen.getByRole('button', { name: '清除筛选' }))
    await screen.findByText('王五', TITLE)
    expect(screen.getByRole('button', { name: /^筛选/ })).toHaveTextContent(/^筛选 ▾$/)
    expect(ipc.callsOf('list_contacts').at(-1)).toMatchObject({ p: { importance: null, tag_id: null, search: null, sort_by: 'last_interaction_at' } })
    expect(screen.queryByRole('button', { name: '清除筛选' })).toBeNull()
  })

  it('shows the true totals of every contact, not of the loaded page', async () => {
    // 45 contacts, 20 a page; the medium ones and the family tag only beyond the first page.
    const crowd = Array.from({ length: 45 }, (_, i) =>
      contact(`p${i}`, { nickname: `人${i}`, importance: i < 20 ? 'low' : i < 40 ? 'medium' : 'high', tags: i >= 30 ? [family] : [] }),
    )
    openList({ list_contacts: listOver(crowd), contact_list_counts: countsOver(crowd) })
    expect(await screen.findByText('人0', TITLE)).toBeInTheDocument()
    await waitFor(() => expect(screen.getByText(/45 个人 ·/)).toBeInTheDocument())
    expect(document.querySelectorAll('li.contact-row')).toHaveLength(20)
    const imp = screen.getByRole('group', { name: '重要性' })
    expect(within(imp).getAllByRole('button').map((b) => b.textContent)).toEqual(['●全部45', '高5', '中20', '低20'])
    const tags = screen.getByRole('group', { name: '标签' })
    expect(within(tags).getAllByRole('button').map((b) => b.textContent)).toEqual(['全部45', '家人15'])
  })

  it('filters by search 300 ms after the last keystroke, sending the text untrimmed', async () => {
    const user = userEvent.setup({ delay: null })
    const { ipc } = openList()
    await screen.findByText('张三', TITLE)
    const before = ipc.callsOf('list_contacts').length
    await user.type(screen.getByRole('searchbox', { name: '搜索' }), '张 ')
    await sleep(120)
    expect(ipc.callsOf('list_contacts')).toHaveLength(before)
    await waitFor(() => expect(ipc.callsOf('list_contacts')).toHaveLength(before + 1))
    expect(ipc.callsOf('list_contacts').at(-1)).toMatchObject({ p: { search: '张 ' } })
    await sleep(400)
    expect(ipc.callsOf('list_contacts')).toHaveLength(before + 1)
    expect(await screen.findByText('没有匹配的联系人')).toBeInTheDocument()
  })

  it('shows the empty state of a new user', async () => {
    openList({ list_contacts: [[], false], list_tags: [] })
    expect(await screen.findByText('还没有联系人')).toBeInTheDocument()
    expect(screen.getByRole('link', { name: '+ 添加第一个联系人' })).toHaveAttribute('href', '/contacts/new')
    expect(screen.queryByRole('group', { name: '标签' })).toBeNull()
  })

  it('loads more with the last row’s cursor; a failing later page replaces the page with the error', async () => {
    const user = userEvent.setup({ delay: null })
    const many = Array.from({ length: 45 }, (_, i) => contact(`m${String(i).padStart(2, '0')}`, { nickname: `人${i}` }))
    const lister = listOver(many)
    let failNext = false
    const { ipc } = openList({
      list_contacts: (a: Args) => (failNext ? fail('database is locked') : lister(a)),
      contact_list_counts: countsOver(many),
    })
    await screen.findByText('人19', TITLE)
    expect(screen.queryByText('人20', TITLE)).toBeNull()
    // The second page is asked for ahead, as soon as the first has arrived.
    await waitFor(() => expect(ipc.callsOf('list_contacts')).toHaveLength(2))
    const second = ipc.callsOf('list_contacts')[1] as { p: Args }
    expect(second.p.cursor).toBe(`${many[19].updated_at},m19`)
    // From here every page fails: the third, asked for ahead, and again when wanted.
    failNext = true
    await user.click(screen.getByRole('button', { name: '加载更多' }))
    await screen.findByText('人39', TITLE)
    // 40 loaded; the header says how many there are.
    expect(document.querySelectorAll('li.contact-row')).toHaveLength(40)
    expect(screen.getByText(/45 个人/)).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: '加载更多' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('加载失败：database is locked')
    expect(screen.queryByText('人0', TITLE)).toBeNull()
    const thirds = ipc.callsOf('list_contacts').slice(2) as { p: Args }[]
    expect(thirds.map((c) => c.p.cursor)).toEqual([`${many[39].updated_at},m39`, `${many[39].updated_at},m39`])
  })

  it('ignores a page that answers after the filter changed', async () => {
    const user = userEvent.setup({ delay: null })
    let releaseOld!: () => void
    const lister = listOver(people)
    const { ipc } = openList({
      list_contacts: (a: Args) => {
        const q = a.p as Args
        if (q.importance === null && ipc.callsOf('list_contacts').length === 1) {
          return new Promise((r) => (releaseOld = () => r([[contact('old', { nickname: '旧页' })], true])))
        }
        return lister(a)
      },
    })
    await waitFor(() => expect(ipc.callsOf('list_contacts')).toHaveLength(1))
    await user.click(within(screen.getByRole('group', { name: '重要性' })).getByRole('button', { name: /全部/ }))
    await user.click(within(screen.getByRole('group', { name: '排序' })).getByRole('button', { name: '最近添加' }))
    await screen.findByText('张三', TITLE)
    await act(async () => releaseOld())
    await sleep(50)
    expect(screen.queryByText('旧页', TITLE)).toBeNull()
    expect(screen.getByText(/3 个人/)).toBeInTheDocument()
  })

  it('shows what a sync pass changed while it stays open, keeping every page it shows', async () => {
    // 25 contacts, 20 a page: both pages shown; then a pass brings a new contact and renames the 23rd.
    const all = Array.from({ length: 25 }, (_, i) => contact(`p${i}`, { nickname: `联系人${i}` }))
    const { ipc } = openList({ list_contacts: listOver(all), contact_list_counts: countsOver(all) })
    await screen.findByText('联系人0', TITLE, { timeout: 20_000 })
    await userEvent.click(screen.getByRole('button', { name: '加载更多' }))
    await screen.findByText('联系人24', TITLE)
    all[22] = { ...all[22], nickname: '另一台改的名字' }
    all.unshift(contact('fresh', { nickname: '另一台加的人' }))
    ipc.emit('tandrel:sync-changed', { kinds: ['contact'] })
    expect(await screen.findByText('另一台加的人', TITLE)).toBeInTheDocument()
    expect(screen.getByText('另一台改的名字', TITLE)).toBeInTheDocument()
    expect(screen.getByText('联系人24', TITLE)).toBeInTheDocument()
  }, 60_000)

  it('sends an in-row importance change at once and reloads from the first page; the row link is not followed', async () => {
    const user = userEvent.setup({ delay: null })
    const { ipc, router } = openList({ update_contact: (a: Args) => ({ ...people[2], ...(a.input as Args) }) })
    await screen.findByText('王五', TITLE)
    const row = screen.getByText('王五', TITLE).closest('li')!
    const calls = ipc.callsOf('list_contacts').length
    await user.click(within(row).getByRole('button', { name: '⚪ 低' }))
    await user.click(screen.getByRole('menuitemradio', { name: /中/ }))
    await waitFor(() => expect(ipc.callsOf('update_contact')).toEqual([{ input: { id: 'c3', importance: 'medium' } }]))
    await waitFor(() => expect(ipc.callsOf('list_contacts').length).toBe(calls + 1))
    expect(ipc.callsOf('list_contacts').at(-1)).toMatchObject({ p: { cursor: null } })
    expect(router.state.location.pathname).toBe('/contacts')
  })
})

describe('contact import', () => {
  const csvFile = (text: string, name = 'people.csv') => new File([text], name, { type: 'text/csv' })

  async function pick(file: File) {
    const input = document.querySelector('input[type=file]') as HTMLInputElement
    expect(input).toHaveAttribute('accept', '.csv,.vcf,.vcard,text/csv')
    await act(async () => {
      fireEvent.change(input, { target: { files: [file] } })
    })
  }

  it('creates every record with at most 5 in flight, shows progress and names the failure reasons', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined)
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    let inFlight = 0
    let peak = 0
    const waiting: (() => void)[] = []
    const { ipc } = openList({
      create_contact: (a: Args) => {
        const input = a.input as Args
        inFlight++
        peak = Math.max(peak, inFlight)
        return new Promise((resolve) =>
          waiting.push(() => {
            inFlight--
            resolve(String(input.nickname).startsWith('dup') ? fail('email already exists') : contact(`n-${input.nickname}`))
          }),
        )
      },
    })
    await screen.findByText('张三', TITLE)
    const rows = Array.from({ length: 12 }, (_, i) => (i % 5 === 4 ? `dup${i},d@x.cn` : `p${i},`))
    await pick(csvFile(['昵称,邮箱', ...rows].join('\n')))
    await waitFor(() => expect(confirm).toHaveBeenCalledWith('将导入 12 个联系人，是否继续？'))
    await waitFor(() => expect(waiting).toHaveLength(5))
    expect(screen.getByRole('button', { name: '导入中… 0/12' })).toBeDisabled()
    while (waiting.length > 0) await act(async () => waiting.shift()!())
    await waitFor(() => expect(alert).toHaveBeenCalled())
    expect(peak).toBe(5)
    expect(ipc.callsOf('create_contact')).toHaveLength(12)
    expect(ipc.callsOf('create_contact')[0]).toEqual({
      input: { user_id: 'local-default', nickname: 'p0', name: null, company: null, title: null, address: null, email: null, phone: null, wechat: null },
    })
    expect(alert).toHaveBeenCalledWith('导入完成：成功 10 / 失败 2。\n失败原因：\n· email already exists（2 个）')
    expect(screen.getByRole('button', { name: '导入 CSV / vCard' })).toBeEnabled()
  })

  it('shows the progress as it goes', async () => {
    vi.spyOn(window, 'alert').mockImplementation(() => undefined)
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const waiting: (() => void)[] = []
    openList({
      create_contact: (a: Args) => new Promise((r) => waiting.push(() => r(contact(String((a.input as Args).nickname))))),
    })
    await screen.findByText('张三', TITLE)
    await pick(csvFile('昵称\nA\nB\nC\n'))
    await waitFor(() => expect(waiting).toHaveLength(3))
    await act(async () => waiting.shift()!())
    expect(screen.getByRole('button', { name: '导入中… 1/3' })).toBeInTheDocument()
    await act(async () => waiting.shift()!())
    expect(screen.getByRole('button', { name: '导入中… 2/3' })).toBeInTheDocument()
  })

  it('an import outlives the page: shown again on return, never run twice, and the list read again when it ends', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined)
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const stored = [...people]
    const waiting: (() => void)[] = []
    const { ipc, router } = openList({
      list_contacts: (a: Args) => listOver(stored)(a),
      create_contact: (a: Args) =>
        new Promise((r) =>
          waiting.push(() => {
            const made = contact(`n${stored.length}`, { nickname: String((a.input as Args).nickname) })
            stored.push(made)
            r(made)
          }),
        ),
    })
    await screen.findByText('张三', TITLE)
    await pick(csvFile('昵称\n新一\n新二\n'))
    await waitFor(() => expect(waiting).toHaveLength(2))
    await act(async () => waiting.shift()!())
    expect(screen.getByRole('button', { name: '导入中… 1/2' })).toBeDisabled()

    // Away and back: the import is still the one running.
    await act(() => router.navigate('/today'))
    await act(() => router.navigate('/contacts'))
    expect(await screen.findByRole('button', { name: '导入中… 1/2' })).toBeDisabled()
    // A file picked anyway starts nothing beside it.
    await pick(csvFile('昵称\n又一个\n'))
    await sleep(20)
    expect(ipc.callsOf('create_contact')).toHaveLength(2)

    const readsBefore = ipc.callsOf('list_contacts').length
    await act(async () => waiting.shift()!())
    expect(await screen.findByText('新二', TITLE)).toBeInTheDocument()
    expect(ipc.callsOf('list_contacts').length).toBeGreaterThan(readsBefore)
    expect(screen.getByRole('button', { name: '导入 CSV / vCard' })).toBeEnabled()
    expect(alert).toHaveBeenCalledWith('导入完成：成功 2 个联系人。')
    expect(ipc.callsOf('create_contact')).toHaveLength(2)
  })

  it.each([
    ['a file over 20 MB', () => new File([new Uint8Array(20 * 1024 * 1024 + 1)], 'big.csv'), '文件过大（超过 20 MB），请拆分后再导入。'],
    ['a file without records', () => csvFile('昵称\n'), '未解析到任何联系人。请检查文件格式（CSV / vCard）或确认表头包含「昵称」列。'],
  ])('%s: one alert and nothing created', async (_name, file, text) => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined)
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    const { ipc } = openList({ create_contact: contact('x') })
    await screen.findByText('张三', TITLE)
    await pick(file())
    await waitFor(() => expect(alert).toHaveBeenCalledWith(text))
    expect(alert).toHaveBeenCalledTimes(1)
    expect(confirm).not.toHaveBeenCalled()
    expect(ipc.callsOf('create_contact')).toEqual([])
  })

  it('declining the confirmation creates nothing', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined)
    vi.spyOn(window, 'confirm').mockReturnValue(false)
    const { ipc } = openList({ create_contact: contact('x') })
    await screen.findByText('张三', TITLE)
    await pick(csvFile('BEGIN:VCARD\nFN:A\nEND:VCARD', 'a.vcf'))
    await waitFor(() => expect(window.confirm).toHaveBeenCalledWith('将导入 1 个联系人，是否继续？'))
    expect(ipc.callsOf('create_contact')).toEqual([])
    expect(alert).not.toHaveBeenCalled()
  })
})
