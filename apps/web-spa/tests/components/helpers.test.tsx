import { describe, expect, it } from 'vitest'
import { isNavActive, navItems } from '../../src/components/navItems'
import { placeDropdown, placePopover } from '../../src/components/placement'
import { filterOptions } from '../../src/components/SearchablePicker'

describe('navigation highlight', () => {
  const item = (to: string) => navItems.find((i) => i.to === to)!
  it.each([
    ['/today', '/today', true],
    ['/today', '/today/x', false],
    ['/contacts', '/contacts/c1/edit', true],
    ['/contacts', '/contactsx', false],
    ['/settings', '/settings/api-keys', true],
  ])('%s on %s', (to, path, active) => {
    expect(isNavActive(item(to), path)).toBe(active)
  })
})

describe('floating placement', () => {
  const viewport = { width: 1000, height: 800 }
  const anchor = (top: number, left: number, width = 100, height = 30) => ({ top, left, bottom: top + height, right: left + width, width })

  it.each([
    ['below by default', anchor(100, 100), 'bottom-start', { top: 134, left: 100 }],
    ['above when a top alignment is asked', anchor(400, 100), 'top-start', { top: 400 - 4 - 200, left: 100 }],
    ['above when it does not fit below', anchor(700, 100), 'bottom-start', { top: 700 - 4 - 200, left: 100 }],
    ['end-aligned at the right edge keeps 6 px', anchor(100, 950, 50), 'bottom-end', { top: 134, left: 1000 - 240 - 6 }],
    ['clamped at the left edge', anchor(100, 0), 'bottom-start', { top: 134, left: 6 }],
  ] as const)('%s', (_name, a, align, expected) => {
    expect(placePopover(a, { width: 240, height: 200 }, align, viewport)).toEqual(expected)
  })

  it('places a drop-down near the window bottom above its field', () => {
    expect(placeDropdown(anchor(100, 10, 300), 800)).toEqual({ top: 134, left: 10, width: 300 })
    expect(placeDropdown(anchor(700, 10, 300), 800)).toEqual({ top: 700 - 320 - 4, left: 10, width: 300 })
    expect(placeDropdown(anchor(200, 10, 300), 400)).toEqual({ top: 0, left: 10, width: 300 })
  })
})

describe('option filter', () => {
  const options = [
    { id: '1', label: '老王', searchText: '王建国' },
    { id: '2', label: '小李', sublabel: 'Acme 公司' },
    { id: '3', label: 'Bob' },
  ]
  it.each([
    ['', ['1', '2', '3']],
    ['  ', ['1', '2', '3']],
    ['建国', ['1']],
    ['acme', ['2']],
    [' BOB ', ['3']],
    ['zzz', []],
  ])('query %j', (q, ids) => {
    expect(filterOptions(options, q).map((o) => o.id)).toEqual(ids)
  })
})

describe('ExternalLink', () => {
  it.each([
    ['https://example.com', 'https://example.com/'],
    ['mailto:a@b.cn', 'mailto:a@b.cn'],
    ['javascript:alert(1)', null],
  ])('%s', async (href, expected) => {
    const { render, screen } = await import('@testing-library/react')
    const { createElement } = await import('react')
    const { ExternalLink } = await import('../../src/components/ExternalLink')
    render(createElement(ExternalLink, { href }, '链接'))
    if (expected) {
      const a = screen.getByRole('link', { name: '链接' })
      expect(a).toHaveAttribute('href', expected)
      expect(a).toHaveAttribute('target', '_blank')
      expect(a).toHaveAttribute('rel', 'noopener noreferrer')
    } else {
      expect(screen.queryByRole('link')).toBeNull()
      expect(screen.getByText('链接')).toBeInTheDocument()
    }
  })
})
