import { render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it } from 'vitest'
import { CollapsibleFilters } from '../../src/components/CollapsibleFilters'

describe('CollapsibleFilters', () => {
  it.each([
    [0, '筛选 ▾'],
    [2, '筛选 · 2 ▾'],
  ])('with %i filters set the control reads %j and opens and closes the column it controls', async (active, label) => {
    render(
      <CollapsibleFilters active={active} className="work-page__side">
        <input aria-label="搜索" />
      </CollapsibleFilters>,
    )
    const toggle = screen.getByRole('button', { name: /筛选/ })
    expect(toggle).toHaveTextContent(label)
    expect(toggle.classList.contains('split__filters-toggle--active')).toBe(active > 0)
    const column = screen.getByRole('complementary', { name: '筛选' })
    expect(toggle).toHaveAttribute('aria-controls', column.id)
    // Closed at first: the narrow layout hides it; the wide one shows it whatever the state.
    expect(toggle).toHaveAttribute('aria-expanded', 'false')
    expect(column).toHaveClass('split__filters', 'split__filters--collapsible', 'work-page__side')
    expect(column).not.toHaveClass('split__filters--open')
    await userEvent.click(toggle)
    expect(toggle).toHaveAttribute('aria-expanded', 'true')
    expect(column).toHaveClass('split__filters--open')
    expect(toggle).toHaveTextContent('▴')
    await userEvent.click(toggle)
    expect(column).not.toHaveClass('split__filters--open')
  })
})
