import { render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { describe, expect, it, vi } from 'vitest'
import { CadencePicker } from '../../../src/features/contacts/CadencePicker'
import { Avatar } from '../../../src/components/Avatar'
import { ContactBadge } from '../../../src/components/ContactBadge'
import { ImportancePicker } from '../../../src/features/contacts/ImportancePicker'

/** A picker inside a row that is itself clickable, as in the contact list. */
function InRow({ children, onRow }: { children: React.ReactNode; onRow: () => void }) {
  return (
    <a href="#row" onClick={onRow} data-testid="row">
      {children}
    </a>
  )
}

describe('ImportancePicker', () => {
  it('shows the value, lists the three options with a check on the current one, and keeps clicks off the row', async () => {
    const user = userEvent.setup({ delay: null })
    const onRow = vi.fn()
    const onChange = vi.fn()
    function Host() {
      const [v, setV] = useState('medium')
      return (
        <InRow onRow={onRow}>
          <ImportancePicker
            value={v}
            onChange={(x) => {
              onChange(x)
              setV(x)
            }}
          />
        </InRow>
      )
    }
    render(<Host />)
    const trigger = screen.getByRole('button', { name: '🟡 中' })
    expect(trigger).toHaveAttribute('title', '切换重要度')
    await user.click(trigger)
    const menu = screen.getByRole('menu', { name: '重要度' })
    const rows = within(menu).getAllByRole('menuitemradio')
    expect(rows.map((r) => r.textContent)).toEqual(['🔴高', '🟡中✓', '⚪低'])
    expect(within(menu).getByRole('menuitemradio', { checked: true })).toHaveTextContent('中')
    await user.click(within(menu).getByRole('menuitemradio', { name: /高/ }))
    expect(onChange).toHaveBeenCalledWith('high')
    expect(screen.queryByRole('menu')).toBeNull()
    expect(screen.getByRole('button', { name: '🔴 高' })).toBeInTheDocument()
    expect(onRow).not.toHaveBeenCalled()
    expect(window.location.hash).toBe('')
  })

  it('shows an unknown stored value in grey with a dot', () => {
    render(<ImportancePicker value="normal" onChange={() => undefined} />)
    expect(screen.getByRole('button', { name: '· normal' })).toHaveStyle({ color: '#9ca3af' })
  })

  it('closes on Escape without a change', async () => {
    const user = userEvent.setup({ delay: null })
    const onChange = vi.fn()
    render(<ImportancePicker value="low" onChange={onChange} />)
    await user.click(screen.getByRole('button', { name: '⚪ 低' }))
    expect(screen.getByRole('menu')).toBeInTheDocument()
    await user.keyboard('{Escape}')
    expect(screen.queryByRole('menu')).toBeNull()
    expect(onChange).not.toHaveBeenCalled()
  })
})

describe('CadencePicker', () => {
  it('a low contact reads 不提醒; choosing 每 1 个月 makes it an override', async () => {
    const user = userEvent.setup({ delay: null })
    const onRow = vi.fn()
    const changes: (number | null)[] = []
    function Host() {
      const [v, setV] = useState<number | null>(null)
      return (
        <InRow onRow={onRow}>
          <CadencePicker
            importance="low"
            value={v}
            onChange={(d) => {
              changes.push(d)
              setV(d)
            }}
          />
        </InRow>
      )
    }
    render(<Host />)
    await user.click(screen.getByRole('button', { name: '🔁 不提醒' }))
    const menu = screen.getByRole('menu', { name: '保持联系周期' })
    expect(within(menu).getAllByRole('menuitemradio').map((r) => r.textContent)).toEqual([
      '每 7 天',
      '每 14 天',
      '每 1 个月',
      '每 2 个月',
      '每 3 个月',
      '每 6 个月',
      '不提醒✓',
    ])
    await user.click(within(menu).getByRole('menuitemradio', { name: '每 1 个月' }))
    const trigger = screen.getByRole('button', { name: '🔁 自定义 · 每 1 个月' })
    expect(trigger).toHaveStyle({ background: '#dbeafe', color: '#1d4ed8' })
    await user.click(trigger)
    expect(screen.getByRole('menuitemradio', { checked: true })).toHaveTextContent('每 1 个月')
    await user.click(screen.getByRole('menuitemradio', { name: '不提醒' }))
    expect(changes).toEqual([30, null])
    expect(screen.getByRole('button', { name: '🔁 不提醒' })).toBeInTheDocument()
    expect(onRow).not.toHaveBeenCalled()
  })

  it('a high contact offers its default', async () => {
    const user = userEvent.setup({ delay: null })
    render(<CadencePicker importance="high" value={0} onChange={() => undefined} />)
    await user.click(screen.getByRole('button', { name: '🔁 默认 · 每 1 个月' }))
    expect(screen.getByRole('menuitemradio', { checked: true })).toHaveTextContent('使用默认（每 1 个月）')
  })
})

describe('ContactBadge', () => {
  it.each([
    [null, null],
    ['   ', null],
    [{ nickname: '', name: '王五' }, null],
    ['  Ann ', 'Ann'],
    [{ nickname: null, name: '王五' }, '王五'],
  ])('%j draws %s', (c, name) => {
    const { container } = render(<ContactBadge contact={c as never} />)
    if (name === null) expect(container.querySelector('.contact-badge')).toBeNull()
    else expect(container.querySelector('.contact-badge')).toHaveTextContent(name)
  })

  it('uses the explicit picture and falls back to the initials when it fails', async () => {
    const { container } = render(<ContactBadge contact={{ nickname: 'ann' }} avatarUrl="files://localhost/files/x.webp" compact />)
    const img = container.querySelector('img')!
    expect(img).toHaveAttribute('src', 'files://localhost/files/x.webp')
    img.dispatchEvent(new Event('error'))
    // A badge's small circle holds one initial.
    expect(await screen.findByText('A')).toBeInTheDocument()
  })

  it.each([
    [18, '销', '9px'],
    [22, '销', '11px'],
    [28, '销售', '11px'],
    [40, '销售', '16px'],
  ])('a %i px avatar shows %s at %s', (size, text, font) => {
    const { container } = render(<Avatar name="销售部老王" size={size} />)
    expect(container.querySelector('.avatar')).toHaveTextContent(new RegExp(`^${text}$`))
    expect(container.querySelector('.avatar')).toHaveStyle({ fontSize: font })
  })
})
