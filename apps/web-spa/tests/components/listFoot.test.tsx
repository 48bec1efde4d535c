import { render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { ListFoot } from '../../src/components/LoadMoreButton'

afterEach(() => vi.unstubAllGlobals())

describe('ListFoot', () => {
  const foot = (auto: boolean, loading = false) =>
    render(<ListFoot sentinel={() => {}} auto={auto} loading={loading} onMore={() => {}} buttonClass="btn" />)

  it.each([
    [false, '向下滚动加载更多'],
    [true, '加载中…'],
  ])('shows a line that takes no click where the rows load as the list scrolls (loading %s)', (loading, line) => {
    vi.stubGlobal('IntersectionObserver', class {})
    foot(true, loading)
    expect(screen.queryByRole('button')).toBeNull()
    expect(screen.getByRole('status')).toHaveTextContent(line)
  })

  it.each([
    ['after a failed load', true, true],
    ['without an observer', false, false],
  ])('offers the button %s', (_what, observer, failed) => {
    if (observer) vi.stubGlobal('IntersectionObserver', class {})
    foot(!failed)
    expect(screen.getByRole('button', { name: '加载更多' })).toBeEnabled()
  })
})
