import { fireEvent, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { describe, expect, it } from 'vitest'
import { CategoryPicker } from '../../../src/features/work/CategoryPicker'
import { ACTION_PRESETS, categoryMeta, EVENT_PRESETS } from '../../../src/features/work/categoryPresets'
import { priorityMeta, PriorityPicker } from '../../../src/features/work/PriorityPicker'
import { STATUS_ORDER, statusMeta, StatusPicker, statusText } from '../../../src/components/StatusPicker'

describe('statusMeta', () => {
  it.each([
    ['inbox', '收件箱', '📥', '#6b7280', '📥 收件箱'],
    ['open', '进行中', '🔨', '#3b82f6', '🔨 进行中'],
    ['waiting', '等待中', '⏳', '#f59e0b', '⏳ 等待中'],
    ['done', '已完成', '✅', '#10b981', '✅ 已完成'],
    ['cancelled', '已取消', '✖️', '#9ca3af', '✖️ 已取消'],
    ['dropped', '已放弃', '✖️', '#9ca3af', '✖️ 已放弃'],
    ['someday', 'someday', '·', '#9ca3af', 'someday'],
    ['', '', '·', '#9ca3af', ''],
  ])('%s → %s %s %s', (value, label, icon, color, text) => {
    expect(statusMeta(value)).toMatchObject({ label, icon, color })
    expect(statusText(value)).toBe(text)
  })

  it('orders the groups inbox, open, waiting, done', () => {
    expect(STATUS_ORDER).toEqual(['inbox', 'open', 'waiting', 'done'])
  })
})

describe('priorityMeta', () => {
  it.each([
    [0, '无', '#d1d5db', null],
    [1, '低', '#6b7280', { bg: '#f3f4f6', fg: '#6b7280' }],
    [2, '中', '#f59e0b', { bg: '#fffbeb', fg: '#d97706' }],
    [3, '高', '#ef4444', { bg: '#fef2f2', fg: '#dc2626' }],
    [5, '5', '#9ca3af', null],
    [-1, '-1', '#9ca3af', null],
  ])('%s → %s', (value, label, color, badge) => {
    expect(priorityMeta(value)).toEqual({ value, label, color, badge })
  })
})

describe('categoryMeta', () => {
  it.each([
    ['工作', ACTION_PRESETS, { label: '工作', icon: '💼', color: '#3b82f6' }],
    ['社交', ACTION_PRESETS, { label: '社交', icon: '🍻', color: '#ec4899' }],
    ['会面', EVENT_PRESETS, { label: '会面', icon: '☕', color: '#10b981' }],
    ['提醒', EVENT_PRESETS, { label: '提醒', icon: '⏰', color: '#8b5cf6' }],
    // a preset of the other set is just text here
    ['会议', ACTION_PRESETS, { label: '会议', icon: '⚪', color: '#9ca3af' }],
    ['读书会', EVENT_PRESETS, { label: '读书会', icon: '⚪', color: '#9ca3af' }],
    ['', EVENT_PRESETS, { label: '未分类', icon: '⚪', color: '#9ca3af' }],
    [null, ACTION_PRESETS, { label: '未分类', icon: '⚪', color: '#9ca3af' }],
  ])('%s', (value, presets, want) => {
    expect(categoryMeta(value, presets)).toEqual(want)
  })
})

describe('status and priority selects keep a stored value outside their choices', () => {
  function Harness({ initialStatus, initialPriority }: { initialStatus: string; initialPriority: number }) {
    const [status, setStatus] = useState(initialStatus)
    const [priority, setPriority] = useState(initialPriority)
    return (
      <>
        <StatusPicker aria-label="状态" value={status} onChange={setStatus} />
        <PriorityPicker aria-label="优先级" value={priority} onChange={setPriority} />
        <output aria-label="值">{`${status}|${priority}`}</output>
      </>
    )
  }

  it('offers "cancelled" and 5 as extra selected choices, and changes away from them', async () => {
    render(<Harness initialStatus="cancelled" initialPriority={5} />)
    const status = screen.getByRole('combobox', { name: '状态' })
    const priority = screen.getByRole('combobox', { name: '优先级' })
    expect(status).toHaveValue('cancelled')
    expect(priority).toHaveValue('5')
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual([
      '📥 收件箱', '🔨 进行中', '⏳ 等待中', '✅ 已完成', '✖️ 已取消', '无', '低', '中', '高', '5',
    ])
    await userEvent.selectOptions(status, 'waiting')
    await userEvent.selectOptions(priority, '3')
    expect(screen.getByLabelText('值')).toHaveTextContent('waiting|3')
    expect(screen.queryByRole('option', { name: 'cancelled' })).toBeNull()
  })
})

describe('CategoryPicker', () => {
  function Harness({ initial = '' }: { initial?: string }) {
    const [value, setValue] = useState(initial)
    return (
      <form onSubmit={(e) => { e.preventDefault(); setValue('SUBMITTED') }}>
        <CategoryPicker value={value} presets={ACTION_PRESETS} onChange={setValue} />
        <output aria-label="分类值">{value}</output>
      </form>
    )
  }

  it('shows 未分类 when empty and chooses a preset without submitting the form', async () => {
    render(<Harness />)
    const chip = screen.getByTitle('切换分类')
    expect(chip).toHaveTextContent('未分类')
    await userEvent.click(chip)
    await userEvent.click(screen.getByRole('menuitemradio', { name: /学习/ }))
    expect(screen.getByLabelText('分类值')).toHaveTextContent('学习')
    expect(screen.queryByRole('dialog', { name: '分类' })).toBeNull()
    await userEvent.click(chip)
    expect(screen.getByRole('menuitemradio', { name: /学习/ })).toHaveAttribute('aria-checked', 'true')
  })

  it('is worked from the keyboard where it opens: focus on the current entry, arrows, Enter, Escape and Tab back at the chip', async () => {
    const user = userEvent.setup()
    render(
      <>
        <Harness initial="学习" />
        <button type="button">之后</button>
      </>,
    )
    const chip = screen.getByTitle('切换分类')
    chip.focus()
    await user.keyboard('{Enter}')
    expect(screen.getByRole('menuitemradio', { name: /学习/ })).toHaveFocus()
    await user.keyboard('{ArrowDown}')
    const next = document.activeElement as HTMLElement
    expect(next).toHaveAttribute('role', 'menuitemradio')
    expect(next).not.toHaveTextContent('学习')
    await user.keyboard('{Enter}')
    expect(screen.getByLabelText('分类值')).toHaveTextContent(next.querySelector('.category-picker__label')!.textContent!)
    await user.keyboard('{Enter}')
    expect(screen.getByRole('dialog', { name: '分类' })).toBeInTheDocument()
    await user.keyboard('{Escape}')
    expect(screen.queryByRole('dialog', { name: '分类' })).toBeNull()
    expect(chip).toHaveFocus()
    await user.keyboard('{ArrowDown}')
    expect(screen.getByRole('dialog', { name: '分类' })).toBeInTheDocument()
    await user.tab()
    expect(screen.queryByRole('dialog', { name: '分类' })).toBeNull()
    expect(screen.getByRole('button', { name: '之后' })).toHaveFocus()
  })

  it('shows a stored custom value as its own row marked 自定义', async () => {
    render(<Harness initial="读书" />)
    await userEvent.click(screen.getByTitle('切换分类'))
    const menu = screen.getByRole('dialog', { name: '分类' })
    expect(menu).toHaveTextContent('读书自定义')
    expect(screen.getAllByRole('menuitemradio').every((i) => i.getAttribute('aria-checked') === 'false')).toBe(true)
  })

  it('sets a custom name on a plain Enter only, trimmed, and ✓ stays disabled while empty', async () => {
    render(<Harness />)
    await userEvent.click(screen.getByTitle('切换分类'))
    await userEvent.click(screen.getByRole('button', { name: /自定义/ }))
    const field = screen.getByRole('textbox', { name: '自定义分类名称' })
    expect(screen.getByRole('button', { name: '保存分类' })).toBeDisabled()
    fireEvent.change(field, { target: { value: '  读书会 ' } })
    // Enter that confirms a composition: neither saved nor submitted.
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true })
    fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 })
    expect(screen.getByLabelText('分类值')).toHaveTextContent(/^$/)
    fireEvent.keyDown(field, { key: 'Enter' })
    expect(screen.getByLabelText('分类值')).toHaveTextContent(/^读书会$/)
  })

  it('drops an unfinished name when the menu closes', async () => {
    render(<Harness />)
    const chip = screen.getByTitle('切换分类')
    await userEvent.click(chip)
    await userEvent.click(screen.getByRole('button', { name: /自定义/ }))
    await userEvent.type(screen.getByRole('textbox', { name: '自定义分类名称' }), '半截')
    await userEvent.click(chip)
    await userEvent.click(chip)
    expect(screen.queryByRole('textbox', { name: '自定义分类名称' })).toBeNull()
    expect(screen.getByLabelText('分类值')).toHaveTextContent(/^$/)
  })
})
