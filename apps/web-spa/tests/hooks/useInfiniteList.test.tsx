import { act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { AHEAD_MAX_AGE_MS, useInfiniteList, useScrollSentinel, type InfinitePage } from '../../src/hooks/useInfiniteList'

type Item = { id: string }
const page = (ids: string[], cursor: string | null, has_more: boolean): InfinitePage<Item> => ({
  items: ids.map((id) => ({ id })),
  cursor,
  has_more,
})

/** The items in a scrolled box, the sentinel after them. */
function Scroller({ items, sentinel }: { items: Item[]; sentinel: (node: HTMLElement | null) => void }) {
  return (
    <div style={{ overflowY: 'auto' }} data-testid="scroller">
      <ul>
        {items.map((i) => (
          <li key={i.id}>{i.id}</li>
        ))}
      </ul>
      <div ref={sentinel} data-testid="sentinel" style={{ height: 1 }} />
    </div>
  )
}

describe('useInfiniteList', () => {
  it('loads the first page on the next frame, then appends pages without repeating items', async () => {
    const fetcher = vi.fn(async (cursor: string | null) =>
      cursor === null ? page(['a', 'b'], 'T2,b', true) : page(['b', 'c'], 'T3,c', false),
    )
    const { result } = renderHook(() => useInfiniteList(fetcher, 'x'))
    await waitFor(() => expect(result.current.items.map((i) => i.id)).toEqual(['a', 'b']))
    expect(result.current.cursor).toBe('T2,b')
    await act(() => result.current.fetchMore())
    expect(result.current.items.map((i) => i.id)).toEqual(['a', 'b', 'c'])
    expect(result.current.hasMore).toBe(false)
    // Nothing more to load once a cursor exists and has_more is false.
    await act(() => result.current.fetchMore())
    expect(fetcher.mock.calls.map((c) => c[0])).toEqual([null, 'T2,b'])
  })

  it('refresh reads as many rows as it shows again from the start, in place; a failure keeps the rows', async () => {
    // Pages of two; the store changes under the list between reads.
    let rows = ['a', 'b', 'c', 'd', 'e']
    let failing = false
    const fetcher = vi.fn(async (cursor: string | null) => {
      if (failing) throw new Error('locked')
      const start = cursor === null ? 0 : rows.indexOf(cursor) + 1
      const ids = rows.slice(start, start + 2)
      return page(ids, ids.at(-1) ?? null, start + 2 < rows.length)
    })
    const { result } = renderHook(() => useInfiniteList(fetcher, 'x'))
    await waitFor(() => expect(result.current.items.map((i) => i.id)).toEqual(['a', 'b']))
    await act(() => result.current.fetchMore())
    expect(result.current.items.map((i) => i.id)).toEqual(['a', 'b', 'c', 'd'])
    rows = ['new', 'a', 'b', 'c', 'd', 'e']
    fetcher.mockClear()
    await act(() => result.current.refresh())
    expect(result.current.items.map((i) => i.id)).toEqual(['new', 'a', 'b', 'c'])
    expect(fetcher.mock.calls.map((c) => c[0])).toEqual([null, 'a'])
    expect(result.current.cursor).toBe('c')
    expect(result.current.hasMore).toBe(true)
    failing = true
    await act(() => result.current.refresh())
    expect(result.current.items.map((i) => i.id)).toEqual(['new', 'a', 'b', 'c'])
    expect(result.current.error).toBeUndefined()
    failing = false
    await act(() => result.current.fetchMore())
    expect(result.current.items.map((i) => i.id)).toEqual(['new', 'a', 'b', 'c', 'd', 'e'])
  })

  it('runs one request at a time', async () => {
    let resolve!: (p: InfinitePage<Item>) => void
    const fetcher = vi.fn(() => new Promise<InfinitePage<Item>>((r) => (resolve = r)))
    const { result } = renderHook(() => useInfiniteList(fetcher, 1))
    await waitFor(() => expect(fetcher).toHaveBeenCalledTimes(1))
    await act(async () => {
      void result.current.fetchMore()
      void result.current.fetchMore()
    })
    expect(fetcher).toHaveBeenCalledTimes(1)
    await act(async () => resolve(page(['a'], 'T,a', true)))
    expect(result.current.isLoading).toBe(false)
    expect(result.current.items).toEqual([{ id: 'a' }])
  })

  it('keeps the items when a page fails and reloads from the start on a new trigger', async () => {
    const fetcher = vi.fn(async (cursor: string | null) => {
      if (cursor === 'T,a') throw 'database is locked'
      return page(['a'], 'T,a', true)
    })
    const { result, rerender } = renderHook(({ t }) => useInfiniteList(fetcher, t), { initialProps: { t: 'one' } })
    await waitFor(() => expect(result.current.items).toHaveLength(1))
    await act(() => result.current.fetchMore())
    expect(result.current.error).toBe('database is locked')
    expect(result.current.items).toEqual([{ id: 'a' }])
    rerender({ t: 'two' })
    await waitFor(() => expect(result.current.error).toBeUndefined())
    await waitFor(() => expect(fetcher.mock.calls.at(-1)?.[0]).toBeNull())
  })
})

describe('useInfiniteList with the next page fetched ahead', () => {
  const pages: Record<string, InfinitePage<Item>> = {
    start: page(['a'], 'c1', true),
    c1: page(['b'], 'c2', true),
    c2: page(['c'], 'c3', false),
  }
  const ids = (items: Item[]) => items.map((i) => i.id)

  it('asks for the next page as each arrives and shows it at once when wanted', async () => {
    const fetcher = vi.fn(async (cursor: string | null) => pages[cursor ?? 'start'])
    const { result } = renderHook(() => useInfiniteList(fetcher, 'k', { ahead: true }))
    await waitFor(() => expect(result.current.ready()).toBe(true))
    expect(fetcher.mock.calls.map((c) => c[0])).toEqual([null, 'c1'])
    // Shown within the call itself: no round trip, no loading state.
    act(() => void result.current.fetchMore())
    expect(ids(result.current.items)).toEqual(['a', 'b'])
    expect(result.current.isLoading).toBe(false)
    await waitFor(() => expect(result.current.ready()).toBe(true))
    act(() => void result.current.fetchMore())
    expect(ids(result.current.items)).toEqual(['a', 'b', 'c'])
    // The last page asks for nothing more.
    await act(() => result.current.fetchMore())
    expect(fetcher.mock.calls.map((c) => c[0])).toEqual([null, 'c1', 'c2'])
    expect(result.current.ready()).toBe(false)
  })

  it('waits for a page still on its way rather than asking twice, and asks again after a failed one', async () => {
    let release!: () => void
    let failures = 1
    const fetcher = vi.fn(async (cursor: string | null) => {
      if (cursor === 'c1') await new Promise<void>((r) => (release = r))
      if (cursor === 'c2' && failures-- > 0) throw new Error('database is locked')
      return pages[cursor ?? 'start']
    })
    const { result } = renderHook(() => useInfiniteList(fetcher, 'k', { ahead: true }))
    await waitFor(() => expect(fetcher).toHaveBeenCalledTimes(2))
    let more!: Promise<void>
    act(() => void (more = result.current.fetchMore()))
    expect(result.current.isLoading).toBe(true)
    await act(async () => {
      release()
      await more
    })
    expect(ids(result.current.items)).toEqual(['a', 'b'])
    expect(result.current.error).toBeUndefined()
    // c2 failed while asked ahead: asked again, in the open, when wanted.
    await waitFor(() => expect(fetcher).toHaveBeenCalledTimes(3))
    await act(() => result.current.fetchMore())
    expect(ids(result.current.items)).toEqual(['a', 'b', 'c'])
    expect(fetcher.mock.calls.map((c) => c[0])).toEqual([null, 'c1', 'c2', 'c2'])
  })

  it('a page fetched ahead for an earlier filter, or too long ago, is not shown', async () => {
    const fetcher = vi.fn(async (cursor: string | null, filter: string) =>
      cursor === 'c1' ? page([`b-${filter}`], 'c2', true) : page(['a'], 'c1', true),
    )
    const { result, rerender } = renderHook(({ f }) => useInfiniteList((c) => fetcher(c, f), f, { ahead: true }), {
      initialProps: { f: 'old' },
    })
    await waitFor(() => expect(result.current.ready()).toBe(true))
    rerender({ f: 'new' })
    await waitFor(() => expect(fetcher.mock.calls.map((c) => `${c[0]}:${c[1]}`)).toContain('c1:new'))
    await waitFor(() => expect(result.current.ready()).toBe(true))
    const now = performance.now()
    const clock = vi.spyOn(performance, 'now').mockReturnValue(now + AHEAD_MAX_AGE_MS + 1)
    expect(result.current.ready()).toBe(false)
    await act(() => result.current.fetchMore())
    clock.mockRestore()
    expect(ids(result.current.items)).toEqual(['a', 'b-new'])
    expect(fetcher.mock.calls.map((c) => `${c[0]}:${c[1]}`)).toEqual(['null:old', 'c1:old', 'null:new', 'c1:new', 'c1:new', 'c2:new'])
  })
})

describe('useScrollSentinel', () => {
  it('keeps loading pages while the sentinel stays in view, until has_more is false', async () => {
    const observers: { cb: IntersectionObserverCallback; init?: IntersectionObserverInit; live: boolean }[] = []
    class FakeObserver {
      rec: (typeof observers)[number]
      constructor(cb: IntersectionObserverCallback, init?: IntersectionObserverInit) {
        this.rec = { cb, init, live: true }
        observers.push(this.rec)
      }
      observe() {
        // The sentinel of a short list is in view as soon as it is observed.
        queueMicrotask(() => {
          if (this.rec.live) this.rec.cb([{ isIntersecting: true } as IntersectionObserverEntry], this as unknown as IntersectionObserver)
        })
      }
      disconnect() {
        this.rec.live = false
      }
      unobserve() {}
      takeRecords() {
        return []
      }
    }
    vi.stubGlobal('IntersectionObserver', FakeObserver)
    const pages: Record<string, InfinitePage<Item>> = {
      start: page(['a'], 'c1', true),
      c1: page(['b'], 'c2', true),
      c2: page(['c'], 'c3', false),
    }
    const fetcher = vi.fn(async (cursor: string | null) => pages[cursor ?? "start"])
    function List() {
      const list = useInfiniteList(fetcher, 'k')
      const ref = useScrollSentinel({ fetchMore: list.fetchMore, enabled: list.items.length > 0, isLoading: list.isLoading, hasMore: list.hasMore })
      return <Scroller items={list.items} sentinel={ref} />
    }
    render(<List />)
    await waitFor(() => expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual(['a', 'b', 'c']))
    expect(fetcher.mock.calls.map((c) => c[0])).toEqual([null, 'c1', 'c2'])
    expect(observers[0].init).toEqual({ root: screen.getByTestId('scroller'), rootMargin: '200px' })
    vi.unstubAllGlobals()
  })
})

describe('useScrollSentinel with a page in hand', () => {
  it.each([
    ['the sentinel within 200 px below the view', 240, ['a', 'b']],
    ['the sentinel further down', 260, ['a']],
  ])('a scroll with %s shows the page during the scroll event', async (_label, sentinelTop, shown) => {
    class QuietObserver {
      observe() {}
      disconnect() {}
      unobserve() {}
      takeRecords() {
        return []
      }
    }
    vi.stubGlobal('IntersectionObserver', QuietObserver)
    const pages: Record<string, InfinitePage<Item>> = { start: page(['a'], 'c1', true), c1: page(['b'], 'c2', true) }
    const fetcher = vi.fn(async (cursor: string | null) => pages[cursor ?? 'start'] ?? page([], null, false))
    let ready = () => false
    function List() {
      const list = useInfiniteList(fetcher, 'k', { ahead: true })
      ready = list.ready
      const ref = useScrollSentinel({ fetchMore: list.fetchMore, enabled: true, isLoading: list.isLoading, hasMore: list.hasMore, ready: list.ready })
      return <Scroller items={list.items} sentinel={ref} />
    }
    render(<List />)
    await waitFor(() => expect(ready()).toBe(true))
    const box = (r: Partial<DOMRect>) => () => r as DOMRect
    vi.spyOn(screen.getByTestId('scroller'), 'getBoundingClientRect').mockImplementation(box({ top: 0, bottom: 40 }))
    vi.spyOn(screen.getByTestId('sentinel'), 'getBoundingClientRect').mockImplementation(box({ top: sentinelTop, bottom: sentinelTop + 1 }))
    fireEvent.scroll(screen.getByTestId('scroller'))
    // No waiting: the rows are in the document when the event returns.
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual(shown)
    vi.unstubAllGlobals()
  })
})
