import { LEAVE_QUESTION } from '../../src/hooks/useLeaveGuard'
import { QueryClientProvider } from '@tanstack/react-query'
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState, type ReactNode } from 'react'
import { describe, expect, it, vi } from 'vitest'
import { ContactMultiPicker } from '../../src/components/ContactMultiPicker'
import { QuickCreateContact } from '../../src/components/QuickCreateContact'
import { SearchablePicker, type PickerOption } from '../../src/components/SearchablePicker'
import { TagPicker } from '../../src/components/TagPicker'
import { AdapterProvider } from '../../src/lib/adapter'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { contact, createFakeIpc, fail, LOCAL_USER, tag } from '../support/fakeIpc'
import { testQueryClient } from '../support/renderApp'

function withBackend(handlers: Record<string, unknown>) {
  const ipc = createFakeIpc({ get_local_user: LOCAL_USER, ...handlers })
  const adapter = new DesktopAdapter(ipc)
  const client = testQueryClient()
  const wrap = (ui: ReactNode) => (
    <QueryClientProvider client={client}>
      <AdapterProvider value={adapter}>{ui}</AdapterProvider>
    </QueryClientProvider>
  )
  return { ipc, wrap }
}

function Controlled({ options, initial = '', ...rest }: { options: PickerOption[]; initial?: string; emptyState?: ReactNode }) {
  const [value, setValue] = useState(initial)
  return (
    <>
      <SearchablePicker aria-label="项目" value={value} onChange={setValue} options={options} {...rest} />
      <output aria-label="选中">{value}</output>
    </>
  )
}

const many = Array.from({ length: 120 }, (_, i) => ({ id: `p${i}`, label: `项目 ${i}` }))

describe('SearchablePicker', () => {
  it('shows at most 50 rows and says how many more match', async () => {
    render(<Controlled options={many} />)
    await userEvent.click(screen.getByRole('combobox', { name: '项目' }))
    expect(screen.getAllByRole('option')).toHaveLength(50)
    expect(screen.getByText('还有 70 条匹配，输入关键词以缩小范围')).toBeInTheDocument()
  })

  it('finds an option by its hidden search text and chooses it with the keyboard', async () => {
    const options = [
      { id: 'c1', label: '老王', searchText: '王建国' },
      { id: 'c2', label: '老李', searchText: '李明', sublabel: 'Acme' },
      { id: 'c3', label: '小李明' },
    ]
    render(<Controlled options={options} />)
    const field = screen.getByRole('combobox', { name: '项目' })
    await userEvent.click(field)
    await userEvent.type(field, '李明')
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['老李Acme', '小李明'])
    await userEvent.keyboard('{ArrowDown}{Enter}')
    expect(screen.getByLabelText('选中')).toHaveTextContent(/^c3$/)
  })

  it('chooses with the mouse, shows the label and clears with ✕', async () => {
    render(<Controlled options={[{ id: 'a', label: '甲' }, { id: 'b', label: '乙' }]} />)
    const field = screen.getByRole('combobox', { name: '项目' })
    await userEvent.click(field)
    fireEvent.mouseDown(screen.getByRole('option', { name: '乙' }))
    expect(screen.queryByRole('listbox')).toBeNull()
    expect(screen.getByLabelText('选中')).toHaveTextContent('b')
    expect(field).toHaveValue('乙')
    await userEvent.click(screen.getByRole('button', { name: '清除' }))
    expect(screen.getByLabelText('选中')).toHaveTextContent('')
    expect(screen.getByRole('listbox')).toBeInTheDocument()
  })

  it('does not choose on the Enter that confirms an input method composition', async () => {
    render(<Controlled options={[{ id: 'a', label: '甲' }]} />)
    const field = screen.getByRole('combobox', { name: '项目' })
    await userEvent.click(field)
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true })
    fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 })
    expect(screen.getByLabelText('选中')).toHaveTextContent('')
    fireEvent.keyDown(field, { key: 'Enter' })
    expect(screen.getByLabelText('选中')).toHaveTextContent('a')
  })

  it('shows the empty state without options and the empty text without matches', async () => {
    const { unmount } = render(<Controlled options={[]} emptyState={<span>还没有项目，先建一个吧</span>} />)
    await userEvent.click(screen.getByRole('combobox', { name: '项目' }))
    expect(screen.getByText('还没有项目，先建一个吧')).toBeInTheDocument()
    unmount()
    render(<Controlled options={[{ id: 'a', label: '甲' }]} emptyState={<span>还没有项目，先建一个吧</span>} />)
    const field = screen.getByRole('combobox', { name: '项目' })
    await userEvent.click(field)
    await userEvent.type(field, 'zzz')
    expect(screen.getByText('没有匹配的项')).toBeInTheDocument()
    await userEvent.keyboard('{Escape}')
    expect(screen.queryByRole('listbox')).toBeNull()
  })
})

function TagHarness({ initial = [] as string[], onChange = (_: string[]) => undefined }) {
  const [ids, setIds] = useState(initial)
  return (
    <TagPicker
      selectedIds={ids}
      onChange={(next) => {
        onChange(next)
        setIds(next)
      }}
    />
  )
}

describe('TagPicker', () => {
  const tags = [tag('t1', '朋友', '#3b82f6'), tag('t2', '同事'), tag('t3', 'VIP')]

  it('adds existing tags, shows chips in selection order and removes them', async () => {
    const { wrap } = withBackend({ list_tags: tags })
    render(wrap(<TagHarness />))
    expect(screen.getByText('尚未选择标签')).toBeInTheDocument()
    await userEvent.click(screen.getByRole('textbox', { name: '搜索或新建标签' }))
    const menu = await screen.findByRole('dialog', { name: '标签' })
    expect(within(menu).getByText('或选择已有')).toBeInTheDocument()
    await userEvent.click(within(menu).getByRole('button', { name: 'VIP' }))
    await userEvent.click(within(menu).getByRole('button', { name: '朋友' }))
    expect(screen.getByText('已选 2')).toBeInTheDocument()
    const chips = screen.getAllByRole('button', { name: /^移除标签/ })
    expect(chips.map((b) => b.getAttribute('aria-label'))).toEqual(['移除标签 VIP', '移除标签 朋友'])
    await userEvent.click(screen.getByRole('button', { name: '移除标签 VIP' }))
    expect(screen.getByText('已选 1')).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: '清空所有选中标签' }))
    expect(screen.getByText('尚未选择标签')).toBeInTheDocument()
  })

  it('offers no creation for a name that exists in another letter case', async () => {
    const { wrap } = withBackend({ list_tags: tags })
    render(wrap(<TagHarness />))
    const input = screen.getByRole('textbox', { name: '搜索或新建标签' })
    await userEvent.type(input, 'vip')
    const menu = await screen.findByRole('dialog', { name: '标签' })
    expect(within(menu).queryByRole('button', { name: /新建/ })).toBeNull()
    expect(within(menu).getByRole('button', { name: 'VIP' })).toBeInTheDocument()
  })

  it('creates a tag inline and selects it', async () => {
    const created = tag('t9', '校友')
    const { ipc, wrap } = withBackend({ list_tags: tags, create_tag: created })
    const onChange = vi.fn()
    render(wrap(<TagHarness initial={['t1']} onChange={onChange} />))
    const input = screen.getByRole('textbox', { name: '搜索或新建标签' })
    await userEvent.type(input, '  校友 ')
    const menu = await screen.findByRole('dialog', { name: '标签' })
    await userEvent.click(within(menu).getByRole('button', { name: '新建「校友」' }))
    await waitFor(() => expect(onChange).toHaveBeenCalledWith(['t1', 't9']))
    expect(ipc.callsOf('create_tag')).toEqual([{ input: { user_id: 'local-default', name: '校友' } }])
    expect(input).toHaveValue('')
    // The tags list was loaded again after the creation.
    await waitFor(() => expect(ipc.callsOf('list_tags').length).toBeGreaterThanOrEqual(2))
  })

  it('shows the backend text when creation fails and keeps the selection', async () => {
    const { wrap } = withBackend({ list_tags: tags, create_tag: fail('UNIQUE constraint failed: Tag.user_id, Tag.name') })
    const onChange = vi.fn()
    render(wrap(<TagHarness onChange={onChange} />))
    await userEvent.type(screen.getByRole('textbox', { name: '搜索或新建标签' }), '旧标签')
    await userEvent.click(await screen.findByRole('button', { name: '新建「旧标签」' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('UNIQUE constraint failed: Tag.user_id, Tag.name')
    expect(onChange).not.toHaveBeenCalled()
  })

  it('creates with Enter, but not with the Enter of a composition', async () => {
    const { ipc, wrap } = withBackend({ list_tags: [], create_tag: tag('n', '新') })
    render(wrap(<TagHarness />))
    const input = screen.getByRole('textbox', { name: '搜索或新建标签' })
    await userEvent.type(input, '新')
    fireEvent.keyDown(input, { key: 'Enter', isComposing: true })
    expect(ipc.callsOf('create_tag')).toEqual([])
    fireEvent.keyDown(input, { key: 'Enter' })
    await waitFor(() => expect(ipc.callsOf('create_tag')).toHaveLength(1))
  })

  it.each([
    [[] as ReturnType<typeof tag>[], [] as string[], '还没有标签。先在上面输入名字新建一个吧。'],
    [[tag('t1', '朋友')], ['t1'], '所有标签都已选中。'],
  ])('explains an empty menu', async (list, selected, hint) => {
    const { wrap } = withBackend({ list_tags: list })
    render(wrap(<TagHarness initial={selected} />))
    await waitFor(() => undefined)
    await userEvent.click(screen.getByRole('textbox', { name: '搜索或新建标签' }))
    expect(await screen.findByText(hint)).toBeInTheDocument()
  })

  it('closes its menu on Escape and on a press outside', async () => {
    const { wrap } = withBackend({ list_tags: tags })
    render(wrap(<><TagHarness /><p>外面</p></>))
    await userEvent.click(screen.getByRole('textbox', { name: '搜索或新建标签' }))
    expect(await screen.findByRole('dialog', { name: '标签' })).toBeInTheDocument()
    await userEvent.keyboard('{Escape}')
    expect(screen.queryByRole('dialog', { name: '标签' })).toBeNull()
    await userEvent.click(screen.getByRole('textbox', { name: '搜索或新建标签' }))
    await userEvent.click(screen.getByText('外面'))
    expect(screen.queryByRole('dialog', { name: '标签' })).toBeNull()
  })
})

function ContactHarness({ initial = [] as string[] }) {
  const [ids, setIds] = useState(initial)
  return (
    <>
      <ContactMultiPicker selectedIds={ids} onChange={setIds} />
      <output aria-label="参与者">{ids.join(',')}</output>
    </>
  )
}

describe('ContactMultiPicker', () => {
  const people = [
    contact('c1', { nickname: '老王', company: 'Acme' }),
    contact('c2', { nickname: '', name: '李明', title: '经理' }),
    contact('c3', { nickname: '小张' }),
  ]

  it('reads the first contact page and adds matches by nickname, name or company', async () => {
    // The backend answers a typed search as the local filter does, so the
    // list reads the same whenever its answer comes.
    const matches = (search: string) =>
      people.filter((c) => [c.nickname, c.name, c.company].some((t) => (t ?? '').toLowerCase().includes(search.toLowerCase())))
    const { ipc, wrap } = withBackend({
      list_contacts: ({ p }: { p: { search?: string } }) => (p.search ? [matches(p.search), false] : [people, true]),
    })
    render(wrap(<ContactHarness />))
    expect(screen.getByText('尚未选择参与者')).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: '+ 添加参与者…' }))
    const menu = await screen.findByRole('dialog', { name: '添加参与者' })
    await waitFor(() => expect(within(menu).getAllByRole('button', { name: /老王|李明|小张/ })).toHaveLength(3))
    expect(ipc.callsOf('list_contacts')).toEqual([{ p: { sort_by: 'last_interaction_at', limit: 20, cursor: null, user_id: 'local-default' } }])
    await userEvent.type(within(menu).getByRole('textbox', { name: '搜索联系人' }), 'acme')
    expect(within(menu).getAllByRole('button', { name: /老王/ })).toHaveLength(1)
    await userEvent.click(within(menu).getByRole('button', { name: /老王/ }))
    expect(screen.getByLabelText('参与者')).toHaveTextContent('c1')
    expect(screen.getByRole('button', { name: '移除 老王' })).toBeInTheDocument()
    await userEvent.clear(within(menu).getByRole('textbox', { name: '搜索联系人' }))
    await userEvent.type(within(menu).getByRole('textbox', { name: '搜索联系人' }), 'zzz')
    expect(within(menu).getByText('没有匹配的联系人')).toBeInTheDocument()
  })

  it('reaches a contact beyond the first page by typing: the backend searches every contact', async () => {
    const recent = Array.from({ length: 20 }, (_, i) => contact(`r${i}`, { nickname: `最近 ${i}` }))
    const old = contact('old', { nickname: '多年老同学', company: '远山咨询' })
    const { ipc, wrap } = withBackend({
      list_contacts: ({ p }: { p: { search?: string } }) => (p.search ? [[recent[3], old].filter((c) => c.nickname.includes(p.search as string)), false] : [recent, true]),
    })
    render(wrap(<ContactHarness />))
    await userEvent.click(screen.getByRole('button', { name: '+ 添加参与者…' }))
    const menu = await screen.findByRole('dialog', { name: '添加参与者' })
    await waitFor(() => expect(within(menu).getAllByRole('button', { name: /最近/ })).toHaveLength(20))
    expect(within(menu).queryByRole('button', { name: /多年老同学/ })).toBeNull()
    await userEvent.type(within(menu).getByRole('textbox', { name: '搜索联系人' }), '老同学')
    await userEvent.click(await within(menu).findByRole('button', { name: /多年老同学/ }))
    expect(screen.getByLabelText('参与者')).toHaveTextContent('old')
    expect(screen.getByRole('button', { name: '移除 多年老同学' })).toBeInTheDocument()
    expect(ipc.callsOf('list_contacts')).toContainEqual({
      p: { sort_by: 'last_interaction_at', limit: 20, cursor: null, user_id: 'local-default', search: '老同学' },
    })
  })

  it('labels a contact without nickname by its name', async () => {
    const { wrap } = withBackend({ list_contacts: [people, false] })
    render(wrap(<ContactHarness initial={['c2']} />))
    expect(await screen.findByRole('button', { name: '移除 李明' })).toBeInTheDocument()
    expect(screen.getByText('已选 1')).toBeInTheDocument()
  })

  it('offers inline creation when there are no contacts and selects the new one', async () => {
    const created = contact('c9', { nickname: '新朋友' })
    const { ipc, wrap } = withBackend({ list_contacts: [[], false], create_contact: created })
    render(wrap(<ContactHarness />))
    await userEvent.click(screen.getByRole('button', { name: '+ 添加参与者…' }))
    const menu = await screen.findByRole('dialog', { name: '添加参与者' })
    expect(await within(menu).findByText('还没有联系人，先加一个吧')).toBeInTheDocument()
    await userEvent.click(within(menu).getByRole('button', { name: '+ 新建联系人' }))
    await userEvent.type(within(menu).getByRole('textbox', { name: '昵称' }), ' 新朋友 ')
    await userEvent.click(within(menu).getByRole('button', { name: '保存' }))
    await waitFor(() => expect(screen.getByLabelText('参与者')).toHaveTextContent('c9'))
    expect(ipc.callsOf('create_contact')).toEqual([{ input: { user_id: 'local-default', nickname: '新朋友', name: null } }])
    expect(screen.getByRole('button', { name: '移除 新朋友' })).toBeInTheDocument()
  })
})

describe('QuickCreateContact', () => {
  it('keeps the form open and filled with the failure text', async () => {
    const { wrap } = withBackend({ create_contact: fail('database is locked') })
    const onCreated = vi.fn()
    render(wrap(<QuickCreateContact onCreated={onCreated} defaultOpen />))
    const nick = await screen.findByRole('textbox', { name: '昵称' })
    expect(screen.getByRole('button', { name: '保存' })).toBeDisabled()
    await userEvent.type(nick, '阿强')
    await userEvent.type(screen.getByRole('textbox', { name: '姓名' }), ' 王强 ')
    await waitFor(() => expect(screen.getByRole('button', { name: '保存' })).toBeEnabled())
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('保存失败：database is locked')
    expect(nick).toHaveValue('阿强')
    expect(onCreated).not.toHaveBeenCalled()
    // 取消 drops typed names only when the user says so.
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await userEvent.click(screen.getByRole('button', { name: '取消' }))
    expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
    expect(nick).toHaveValue('阿强')
    confirm.mockReturnValue(true)
    await userEvent.click(screen.getByRole('button', { name: '取消' }))
    expect(screen.getByRole('button', { name: '+ 新建联系人' })).toBeInTheDocument()
  })

  it('sends the trimmed name and does not save on the Enter of a composition', async () => {
    const created = contact('c5', { nickname: '阿强' })
    const { ipc, wrap } = withBackend({ create_contact: created })
    const onCreated = vi.fn()
    render(wrap(<QuickCreateContact onCreated={onCreated} initialNickname="阿强" defaultOpen />))
    const name = await screen.findByRole('textbox', { name: '姓名' })
    await userEvent.type(name, ' 王强 ')
    await waitFor(() => expect(screen.getByRole('button', { name: '保存' })).toBeEnabled())
    fireEvent.keyDown(name, { key: 'Enter', isComposing: true })
    expect(ipc.callsOf('create_contact')).toEqual([])
    fireEvent.keyDown(name, { key: 'Enter' })
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith(created))
    expect(ipc.callsOf('create_contact')).toEqual([{ input: { user_id: 'local-default', nickname: '阿强', name: '王强' } }])
    expect(screen.getByRole('button', { name: '+ 新建联系人' })).toBeInTheDocument()
  })
})
