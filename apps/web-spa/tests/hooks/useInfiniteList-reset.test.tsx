import { act, renderHook, waitFor } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { useInfiniteList, type InfinitePage } from '../../src/hooks/useInfiniteList'

type Item = { id: string }

describe('useInfiniteList after a reset', () => {
  it('drops a page requested before the reset: items, cursor, flags and guard stay the newer request’s', async () => {
    const pending: { filter: string; cursor: string | null; resolve: (p: InfinitePage<Item>) => void }[] = []
    const { result, rerender } = renderHook(({ filter }) =>
      useInfiniteList<Item>(
        (cursor) => new Promise((resolve) => pending.push({ filter, cursor, resolve })),
        filter,
      ),
      { initialProps: { filter: 'old' } },
    )
    await waitFor(() => expect(pending).toHaveLength(1))
    rerender({ filter: 'new' })
    await waitFor(() => expect(pending).toHaveLength(2))
    expect(pending[1]).toMatchObject({ filter: 'new', cursor: null })

    // The old filter's answer arrives late.
    await act(async () => pending[0].resolve({ items: [{ id: 'old-1' }], cursor: 'T,old-1', has_more: true }))
    expect(result.current.items).toEqual([])
    expect(result.current.cursor).toBeNull()
    expect(result.current.isLoading).toBe(true)
    // The guard still belongs to the new request: no second request starts.
    await act(() => result.current.fetchMore())
    expect(pending).toHaveLength(2)

    await act(async () => pending[1].resolve({ items: [{ id: 'new-1' }], cursor: 'T,new-1', has_more: false }))
    expect(result.current.items).toEqual([{ id: 'new-1' }])
    expect(result.current.hasMore).toBe(false)
    expect(result.current.isLoading).toBe(false)
  })

  it('ignores a failure of a request made before the reset', async () => {
    const rejects: ((e: unknown) => void)[] = []
    const { result, rerender } = renderHook(({ k }) =>
      useInfiniteList<Item>(
        (cursor) =>
          k === 'a' ? new Promise((_r, reject) => rejects.push(reject)) : Promise.resolve({ items: [{ id: 'b' }], cursor, has_more: false }),
        k,
      ),
      { initialProps: { k: 'a' } },
    )
    await waitFor(() => expect(rejects).toHaveLength(1))
    rerender({ k: 'b' })
    await waitFor(() => expect(result.current.items).toEqual([{ id: 'b' }]))
    await act(async () => rejects[0]('boom'))
    expect(result.current.error).toBeUndefined()
    expect(result.current.items).toEqual([{ id: 'b' }])
  })
})
