import { act, fireEvent, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useRef, useState, type ReactNode } from 'react'
import { MemoryRouter } from 'react-router'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SearchPalette } from '../../src/components/SearchPalette'
import { SearchablePicker } from '../../src/components/SearchablePicker'
import { MoreSheet } from '../../src/components/MoreSheet'
import { GraphQuickCreateModal } from '../../src/features/graph/GraphQuickCreateModal'
import { TagPicker } from '../../src/components/TagPicker'
import { useDialogFocus } from '../../src/hooks/useDialogFocus'
import { advance, renderWithBridge, useOverlayTimers } from '../support/overlayHarness'

/** A page button that opens a small dialog using the shared focus rules. */
function DialogHarness() {
  const [open, setOpen] = useState(false)
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        打开
      </button>
      <button type="button">页面上的别的按钮</button>
      {open ? <Dialog onClose={() => setOpen(false)} /> : null}
    </>
  )
}

function Dialog({ onClose }: { onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null)
  useDialogFocus(box, onClose)
  return (
    <div ref={box} role="dialog" aria-label="对话框">
      <input aria-label="第一项" autoFocus />
      <button type="button">中间</button>
      <button type="button" onClick={onClose}>
        最后
      </button>
    </div>
  )
}

describe('dialog focus', () => {
  it('Tab and Shift+Tab cycle inside, Escape closes, and the focus goes back to the opener', async () => {
    const user = userEvent.setup({ delay: null })
    render(<DialogHarness />)
    const opener = screen.getByRole('button', { name: '打开' })
    await user.click(opener)
    expect(screen.getByRole('textbox', { name: '第一项' })).toHaveFocus()
    await user.tab()
    await user.tab()
    expect(screen.getByRole('button', { name: '最后' })).toHaveFocus()
    await user.tab()
    expect(screen.getByRole('textbox', { name: '第一项' })).toHaveFocus()
    await user.tab({ shift: true })
    expect(screen.getByRole('button', { name: '最后' })).toHaveFocus()
    await user.keyboard('{Escape}')
    expect(screen.queryByRole('dialog')).toBeNull()
    expect(opener).toHaveFocus()
  })

  // The desktop web view reports Shift+Tab with no key name: only the code says Tab.
  const byName = (name: string) => screen.getByRole(name === '第一项' ? 'textbox' : 'button', { name })
  it.each([
    ['Tab', { key: 'Tab', code: 'Tab' }, '最后', '第一项'],
    ['Shift+Tab', { key: 'Tab', code: 'Tab', shiftKey: true }, '第一项', '最后'],
    ['Shift+Tab as WebKitGTK reports it', { key: 'Unidentified', code: 'Tab', shiftKey: true }, '第一项', '最后'],
  ])('%s at the edge stays inside', async (_name, init, from, to) => {
    const user = userEvent.setup({ delay: null })
    render(<DialogHarness />)
    await user.click(screen.getByRole('button', { name: '打开' }))
    act(() => byName(from).focus())
    const event = fireEvent.keyDown(byName(from), init)
    expect(event).toBe(false)
    expect(byName(to)).toHaveFocus()
  })

  it('gives the focus back after a close by a button inside too', async () => {
    const user = userEvent.setup({ delay: null })
    render(<DialogHarness />)
    const opener = screen.getByRole('button', { name: '打开' })
    await user.click(opener)
    await user.click(screen.getByRole('button', { name: '最后' }))
    expect(opener).toHaveFocus()
  })
})

/** A page button that opens the given dialog; the dialog closes through its onClose. */
function OpenerOf({ dialog }: { dialog: (close: () => void) => ReactNode }) {
  const [open, setOpen] = useState(false)
  return (
    <MemoryRouter>
      <button type="button" onClick={() => setOpen(true)}>
        打开
      </button>
      {open ? dialog(() => setOpen(false)) : null}
    </MemoryRouter>
  )
}

describe('dialogs without a field of their own take the focus', () => {
  const DIALOGS: [string, string, (close: () => void) => ReactNode][] = [
    ['the 更多 sheet', '更多', (close) => <MoreSheet onClose={close} />],
    ['the graph quick create', '关联到此联系人', (close) => <GraphQuickCreateModal center={{ type: 'contact', id: 'c1' }} onClose={close} />],
  ]
  it.each(DIALOGS)('%s holds the focus while open, closes on Escape and gives it back', async (_name, label, dialog) => {
    const user = userEvent.setup({ delay: null })
    renderWithBridge(<OpenerOf dialog={dialog} />)
    const opener = screen.getByRole('button', { name: '打开' })
    await user.click(opener)
    const shown = await screen.findByRole('dialog', { name: label })
    expect(shown.contains(document.activeElement)).toBe(true)
    await user.tab()
    expect(shown.contains(document.activeElement)).toBe(true)
    expect(document.activeElement).not.toBe(shown)
    await user.keyboard('{Escape}')
    expect(screen.queryByRole('dialog', { name: label })).toBeNull()
    expect(opener).toHaveFocus()
  })
})

describe('the search palette and the keyboard', () => {
  const many = {
    contacts: Array.from({ length: 12 }, (_, i) => ({ id: `c${i}`, nickname: `联系人${i}`, company: null })),
    interactions: [],
    events: [],
    actions: [],
    projects: [],
    notes: [],
  }
  let scrolled: string[]
  beforeEach(() => {
    useOverlayTimers()
    window.history.replaceState(null, '', '/today')
    scrolled = []
    Element.prototype.scrollIntoView = vi.fn(function (this: Element) {
      scrolled.push((this as HTMLElement).dataset.itemKey ?? '')
    })
  })
  afterEach(() => {
    vi.useRealTimers()
    delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView
  })

  it('↓ and ↑ bring the highlighted result into view', async () => {
    renderWithBridge(<SearchPalette initialQuery="联系人" onClose={() => {}} />, { search: many })
    await advance(300)
    const input = screen.getByRole('textbox', { name: '搜索关键词' })
    const options = screen.getAllByRole('option')
    expect(options).toHaveLength(12)
    scrolled = []
    for (let i = 0; i < 11; i++) fireEvent.keyDown(input, { key: 'ArrowDown' })
    await advance()
    const last = options[11]
    expect(last).toHaveAttribute('aria-selected', 'true')
    expect(scrolled.at(-1)).toBe(last.dataset.itemKey)
    fireEvent.keyDown(input, { key: 'ArrowUp' })
    await advance()
    expect(scrolled.at(-1)).toBe(options[10].dataset.itemKey)
  })

  it('keeps Tab inside the palette', async () => {
    renderWithBridge(<SearchPalette initialQuery="联系人" onClose={() => {}} />, { search: many })
    await advance(300)
    const dialog = screen.getByRole('dialog', { name: '搜索' })
    // The palette's last control: the way to the full results page.
    const last = screen.getByRole('button', { name: /查看全部结果/ })
    act(() => last.focus())
    fireEvent.keyDown(last, { key: 'Tab' })
    expect(dialog.contains(document.activeElement)).toBe(true)
    expect(document.activeElement).not.toBe(last)
  })
})

describe('a searchable picker', () => {
  it('closed with Escape opens again on a click', async () => {
    const user = userEvent.setup({ delay: null })
    render(
      <SearchablePicker
        aria-label="联系人"
        value=""
        onChange={() => {}}
        options={[
          { id: 'a', label: '老王' },
          { id: 'b', label: '小李' },
        ]}
      />,
    )
    const field = screen.getByRole('combobox', { name: '联系人' })
    await user.click(field)
    expect(field).toHaveAttribute('aria-expanded', 'true')
    await user.keyboard('{Escape}')
    expect(field).toHaveAttribute('aria-expanded', 'false')
    expect(field).toHaveFocus()
    await user.click(field)
    expect(field).toHaveAttribute('aria-expanded', 'true')
  })
})

describe('the tag menu', () => {
  it('closes once the focus moves on to the next field', async () => {
    const user = userEvent.setup({ delay: null })
    renderWithBridge(
      <>
        <TagPicker selectedIds={[]} onChange={() => {}} />
        <input aria-label="下一个字段" />
      </>,
      { list_tags: [{ id: 't1', name: '同事', color: null }] },
    )
    await user.click(screen.getByRole('textbox', { name: '搜索或新建标签' }))
    expect(await screen.findByText('同事')).toBeInTheDocument()
    await user.click(screen.getByRole('textbox', { name: '下一个字段' }))
    expect(screen.queryByText('同事')).toBeNull()
    await user.click(screen.getByRole('textbox', { name: '搜索或新建标签' }))
    expect(await screen.findByText('同事')).toBeInTheDocument()
    act(() => screen.getByRole('textbox', { name: '下一个字段' }).focus())
    expect(screen.queryByText('同事')).toBeNull()
  })
})
