import { act, fireEvent, screen, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { COUNT_AFTER_MS, SearchPalette } from '../../src/components/SearchPalette'
import { fail } from '../support/fakeIpc'
import { advance, deferred, renderWithBridge, useOverlayTimers, type Deferred } from '../support/overlayHarness'

const empty = { contacts: [], interactions: [], events: [], actions: [], projects: [], notes: [] }
const results = {
  ...empty,
  contacts: [{ id: 'c1', nickname: '老王', company: '星辰科技' }],
  interactions: [{ id: 'i1', summary: '和老王喝咖啡', occurred_at: '2026-05-02T02:00:00.000Z' }],
  events: [
    { id: 'e1', title: '王总会议', start_at: '2026-05-03T06:30:00.000Z', archived_at: null },
    { id: 'e2', title: '旧会议', start_at: '2026-04-03T06:30:00.000Z', archived_at: '2026-04-10T00:00:00.000Z' },
  ],
}

function renderPalette(search: unknown = results, initialQuery = '') {
  const onClose = vi.fn()
  const utils = renderWithBridge(<SearchPalette initialQuery={initialQuery} onClose={onClose} />, { search })
  const input = screen.getByRole('textbox', { name: '搜索关键词' })
  const type = (value: string) => fireEvent.change(input, { target: { value } })
  const dialog = () => screen.getByRole('dialog', { name: '搜索' })
  return { ...utils, onClose, input, type, dialog }
}

beforeEach(() => {
  useOverlayTimers()
  window.history.replaceState(null, '', '/today')
})
afterEach(() => {
  vi.useRealTimers()
})

describe('SearchPalette settling and sending', () => {
  it('sends the query 250 ms after the last key, as typed, with archived records', async () => {
    const { ipc, type } = renderPalette()
    await advance()
    type('王')
    await advance(200)
    type(' 王')
    await advance(200)
    expect(ipc.callsOf('search')).toEqual([])
    await advance(50)
    expect(ipc.callsOf('search')).toEqual([{ user_id: 'local-default', query: ' 王', limit: null, include_archived: true }])
  })

  it('sends nothing for blanks and shows the empty state', async () => {
    const { ipc, type } = renderPalette()
    await advance()
    expect(screen.getByText('想找什么？')).toBeInTheDocument()
    type('   ')
    await advance(1000)
    expect(ipc.callsOf('search')).toEqual([])
    expect(screen.getByText('输入关键词开始搜索，或按 Esc 关闭')).toBeInTheDocument()
  })

  it('keeps one search in flight; only the latest settled query waits and its answer alone is shown', async () => {
    const answers: Deferred[] = []
    const { ipc, type } = renderPalette(() => {
      const d = deferred()
      answers.push(d)
      return d.promise
    })
    await advance()
    type('a')
    await advance(250)
    type('ab')
    await advance(250)
    type('abc')
    await advance(250)
    // "ab" was displaced while waiting and is never sent.
    expect(ipc.callsOf('search').map((c) => c.query)).toEqual(['a'])
    expect(screen.getByText('搜索中…')).toBeInTheDocument()

    answers[0].resolve({ ...empty, contacts: [{ id: 'old', nickname: '旧答案', company: null }] })
    await advance()
    expect(ipc.callsOf('search').map((c) => c.query)).toEqual(['a', 'abc'])
    // The answer for "a" is never shown under "abc".
    expect(screen.queryByText('旧答案')).toBeNull()
    expect(screen.getByText('搜索中…')).toBeInTheDocument()

    answers[1].resolve({ ...empty, contacts: [{ id: 'new', nickname: '新答案', company: null }] })
    await advance()
    expect(screen.getByRole('option', { name: /新答案/ })).toBeInTheDocument()
  })

  it('shows an answer that arrives after its query was replaced only when that query comes back', async () => {
    const answers: Deferred[] = []
    const { ipc, type } = renderPalette(() => {
      const d = deferred()
      answers.push(d)
      return d.promise
    })
    await advance()
    type('甲')
    await advance(250)
    type('乙')
    await advance(250)
    answers[0].resolve({ ...empty, notes: [{ id: 'n1', title: '甲的笔记', body: '', updated_at: '2026-01-02T00:00:00Z' }] })
    await advance()
    expect(screen.queryByText('甲的笔记')).toBeNull()
    answers[1].resolve(empty)
    await advance()
    expect(screen.getByText('未找到匹配的结果')).toBeInTheDocument()
    expect(ipc.callsOf('search').map((c) => c.query)).toEqual(['甲', '乙'])
  })
})

describe('SearchPalette results and keys', () => {
  it('lists the sections with details, the archived mark and opens items at their addresses', async () => {
    const { type, onClose } = renderPalette()
    await advance()
    type('王')
    await advance(250)
    expect(screen.getByRole('group', { name: '联系人' })).toHaveTextContent('老王星辰科技')
    const archived = screen.getByRole('option', { name: /旧会议/ })
    expect(archived).toHaveTextContent('📦 旧会议')
    expect(archived.className).toContain('archived')
    expect(screen.getByRole('option', { name: /王总会议/ })).not.toHaveTextContent('📦')
    fireEvent.click(screen.getByRole('option', { name: /和老王喝咖啡/ }))
    expect(onClose).toHaveBeenCalled()
    expect(window.location.pathname + window.location.search).toBe('/interactions/i1')
  })

  it('opens the full results page with the typed words from "查看全部结果", shown only for a query', async () => {
    const { type, onClose } = renderPalette()
    await advance()
    expect(screen.queryByRole('button', { name: '查看全部结果 →' })).not.toBeInTheDocument()
    type('  ')
    expect(screen.queryByRole('button', { name: '查看全部结果 →' })).not.toBeInTheDocument()
    type('王 & 李')
    fireEvent.click(screen.getByRole('button', { name: '查看全部结果 →' }))
    expect(onClose).toHaveBeenCalled()
    expect(window.location.pathname).toBe('/search')
    expect(new URLSearchParams(window.location.search).get('q')).toBe('王 & 李')
  })

  it('moves with the arrows, stays at both ends, and opens the active item with Enter', async () => {
    const { type, dialog } = renderPalette()
    await advance()
    type('王')
    await advance(250)
    const options = screen.getAllByRole('option')
    expect(options[0]).toHaveAttribute('aria-selected', 'true')
    fireEvent.keyDown(dialog(), { key: 'ArrowUp' })
    expect(options[0]).toHaveAttribute('aria-selected', 'true')
    for (let i = 0; i < 6; i++) fireEvent.keyDown(dialog(), { key: 'ArrowDown' })
    expect(options[3]).toHaveAttribute('aria-selected', 'true')
    fireEvent.keyDown(dialog(), { key: 'ArrowUp' })
    expect(options[2]).toHaveAttribute('aria-selected', 'true')
    fireEvent.keyDown(screen.getByRole('textbox', { name: '搜索关键词' }), { key: 'Enter' })
    expect(window.location.pathname + window.location.search).toBe('/events/e1?from=/search')
  })

  it('opens a focused item itself with Enter or Space, not the active one', async () => {
    const { type } = renderPalette()
    await advance()
    type('王')
    await advance(250)
    const item = screen.getByRole('option', { name: /旧会议/ })
    item.focus()
    fireEvent.keyDown(item, { key: ' ' })
    expect(window.location.pathname + window.location.search).toBe('/events/e2?from=/search')
  })

  it('filters by kind with the radio group; the arrows stay within the section', async () => {
    const { type, dialog } = renderPalette()
    await advance()
    type('王')
    await advance(250)
    const filters = screen.getByRole('radiogroup', { name: '筛选类型' })
    expect(within(filters).getAllByRole('radio').map((r) => r.getAttribute('aria-label'))).toEqual([
      '全部',
      '联系人',
      '互动',
      '日程',
      '待办',
      '项目',
      '笔记',
    ])
    fireEvent.click(within(filters).getByRole('radio', { name: '日程' }))
    expect(within(filters).getByRole('radio', { name: '日程' })).toHaveAttribute('aria-checked', 'true')
    expect(screen.queryByRole('group', { name: '联系人' })).toBeNull()
    const options = screen.getAllByRole('option')
    expect(options).toHaveLength(2)
    expect(options[0]).toHaveAttribute('aria-selected', 'true')
    fireEvent.keyDown(dialog(), { key: 'ArrowDown' })
    fireEvent.keyDown(dialog(), { key: 'ArrowDown' })
    expect(options[1]).toHaveAttribute('aria-selected', 'true')
    fireEvent.click(within(filters).getByRole('radio', { name: '待办' }))
    expect(screen.getByText('未找到匹配的结果')).toBeInTheDocument()
    fireEvent.keyDown(dialog(), { key: 'ArrowDown' })
    fireEvent.keyDown(dialog(), { key: 'Enter' })
    expect(window.location.pathname).toBe('/today')
  })

  it('closes with Escape and with a click on the dimmed area, not inside the panel', async () => {
    const { onClose, dialog } = renderPalette()
    await advance()
    fireEvent.click(dialog())
    expect(onClose).not.toHaveBeenCalled()
    fireEvent.click(screen.getByTestId('search-palette-backdrop'))
    expect(onClose).toHaveBeenCalledTimes(1)
    fireEvent.keyDown(dialog(), { key: 'Escape' })
    expect(onClose).toHaveBeenCalledTimes(2)
  })

  it('ignores Escape and Enter during an input method composition', async () => {
    const { onClose, input, type } = renderPalette()
    await advance()
    type('王')
    await advance(250)
    fireEvent.keyDown(input, { key: 'Escape', isComposing: true })
    fireEvent.keyDown(input, { key: 'Enter', keyCode: 229 })
    expect(onClose).not.toHaveBeenCalled()
    expect(window.location.pathname).toBe('/today')
  })

  it('empties the query with "清空" and gives the focus back', async () => {
    const { input, type } = renderPalette()
    await advance()
    expect(screen.queryByRole('button', { name: '清空' })).toBeNull()
    type('王')
    await advance(250)
    fireEvent.click(screen.getByRole('button', { name: '清空' }))
    expect(input).toHaveValue('')
    expect(input).toHaveFocus()
    await advance(250)
    expect(screen.getByText('想找什么？')).toBeInTheDocument()
  })

  it('shows a failed search with its text', async () => {
    const { type } = renderPalette(fail('database is locked'))
    await advance()
    type('王')
    await advance(250)
    await advance(1500)
    expect(screen.getByRole('alert')).toHaveTextContent('搜索失败：database is locked')
  })
})

describe('SearchPalette full lists', () => {
  const twenty = Array.from({ length: 20 }, (_, i) => ({ id: `c${i}`, nickname: `王${i}`, company: null }))
  const counts = (contacts: number) => ({ contacts, interactions: 1, events: 2, actions: 0, projects: 0, notes: 0 })

  it.each([
    ['more rows than shown', counts(57), '联系人 · 20 / 57'],
    ['exactly the rows shown', counts(20), '联系人'],
    ['no count', fail('database is locked'), '联系人 · 前 20 条'],
  ])('says what a full list leaves out: %s', async (_, answer, title) => {
    const { ipc, type } = renderPalette({ ...results, contacts: twenty })
    ipc.handlers.search_counts = typeof answer === 'function' ? answer : () => answer
    await advance()
    type('王')
    await advance(250)
    await advance(COUNT_AFTER_MS)
    const section = screen.getByRole('group', { name: '联系人' })
    expect(section.firstElementChild).toHaveTextContent(new RegExp(`^${title}$`))
    expect(within(section).getAllByRole('option')).toHaveLength(20)
    // The other sections were not full: nothing added to them.
    expect(screen.getByRole('group', { name: '日程' }).firstElementChild).toHaveTextContent(/^日程$/)
    expect(ipc.callsOf('search_counts')).toEqual([{ user_id: 'local-default', query: '王', include_archived: true }])
  })

  it('asks for the count only once the full list has stayed on screen, never for a text typed past', async () => {
    const { ipc, type } = renderPalette({ ...results, contacts: twenty })
    ipc.handlers.search_counts = () => counts(57)
    await advance()
    type('王')
    await advance(250)
    await advance(COUNT_AFTER_MS - 100)
    expect(ipc.callsOf('search_counts')).toEqual([])
    expect(screen.getByRole('group', { name: '联系人' }).firstElementChild).toHaveTextContent(/^联系人 · 前 20 条$/)
    type('王总')
    await advance(250)
    await advance(COUNT_AFTER_MS)
    expect(ipc.callsOf('search').map((c) => c.query)).toEqual(['王', '王总'])
    expect(ipc.callsOf('search_counts').map((c) => c.query)).toEqual(['王总'])
    expect(screen.getByRole('group', { name: '联系人' }).firstElementChild).toHaveTextContent(/^联系人 · 20 \/ 57$/)
  })

  it('asks for no count when every list is shorter than the backend sends', async () => {
    const { ipc, type } = renderPalette({ ...results, contacts: twenty.slice(1) })
    await advance()
    type('王')
    await advance(250)
    await advance(COUNT_AFTER_MS)
    expect(screen.getAllByRole('option')).toHaveLength(22)
    expect(screen.getByRole('group', { name: '联系人' }).firstElementChild).toHaveTextContent(/^联系人$/)
    expect(ipc.callsOf('search_counts')).toEqual([])
  })
})

describe('SearchPalette Enter before the answer', () => {
  it('settles at once and opens the first item when the answer arrives', async () => {
    const answer = deferred()
    const { ipc, type, input } = renderPalette(() => answer.promise)
    await advance()
    type('王')
    fireEvent.keyDown(input, { key: 'Enter' })
    await advance()
    expect(ipc.callsOf('search').map((c) => c.query)).toEqual(['王'])
    expect(window.location.pathname).toBe('/today')
    answer.resolve(results)
    await advance()
    expect(window.location.pathname + window.location.search).toBe('/contacts/c1?from=/search')
  })

  it('opens nothing for an empty answer, and typing cancels the wish', async () => {
    const answers: Deferred[] = []
    const { type, input, onClose } = renderPalette(() => {
      const d = deferred()
      answers.push(d)
      return d.promise
    })
    await advance()
    type('无')
    fireEvent.keyDown(input, { key: 'Enter' })
    await advance()
    answers[0].resolve(empty)
    await advance()
    expect(onClose).not.toHaveBeenCalled()
    expect(screen.getByText('未找到匹配的结果')).toBeInTheDocument()

    type('王')
    fireEvent.keyDown(input, { key: 'Enter' })
    type('王总')
    await advance(250)
    await act(async () => answers[1].resolve(results))
    await advance()
    answers[2]?.resolve(results)
    await advance()
    expect(onClose).not.toHaveBeenCalled()
    expect(window.location.pathname).toBe('/today')
  })
})
