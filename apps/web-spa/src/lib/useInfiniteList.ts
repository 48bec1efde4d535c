// Cursor paging with loading on scroll.

import { useCallback, useEffect, useRef, useState } from 'react'

export interface InfinitePage<T> {
  items: T[]
  cursor: string | null
  has_more: boolean
}

export type InfiniteFetcher<T> = (cursor: string | null) => Promise<InfinitePage<T>>

export interface InfiniteList<T> {
  items: T[]
  cursor: string | null
  hasMore: boolean
  isLoading: boolean
  error: unknown
  fetchMore: () => Promise<void>
  reset: () => void
}

export function useInfiniteList<T extends { id: string }>(fetcher: InfiniteFetcher<T>, resetTrigger?: unknown): InfiniteList<T> {
  const [items, setItems] = useState<T[]>([])
  const [cursor, setCursor] = useState<string | null>(null)
  const [hasMore, setHasMore] = useState(true)
  const [isLoading, setIsLoading] = useState(false)
  const [error, setError] = useState<unknown>(undefined)

  // Refs carry the values the callbacks need without re-creating them.
  const inFlight = useRef(false)
  const cursorRef = useRef<string | null>(null)
  const hasMoreRef = useRef(true)
  const fetcherRef = useRef(fetcher)
  fetcherRef.current = fetcher
  // Counts resets: an answer to a request made before the latest reset
  // belongs to an old filter and is dropped whole.
  const generation = useRef(0)

  const fetchMore = useCallback(async () => {
    if (inFlight.current) return
    const current = cursorRef.current
    if (current !== null && !hasMoreRef.current) return
    inFlight.current = true
    const gen = generation.current
    setIsLoading(true)
    setError(undefined)
    try {
      const page = await fetcherRef.current(current)
      if (gen !== generation.current) return
      if (current === null) {
        setItems(page.items)
      } else {
        setItems((prev) => {
          const seen = new Set(prev.map((x) => x.id))
          const fresh = page.items.filter((x) => !seen.has(x.id))
          return fresh.length === 0 ? prev : [...prev, ...fresh]
        })
      }
      cursorRef.current = page.cursor
      hasMoreRef.current = page.has_more
      setCursor(page.cursor)
      setHasMore(page.has_more)
    } catch (err) {
      if (gen !== generation.current) return
      setError(err ?? new Error('未知错误'))
    } finally {
      if (gen === generation.current) {
        inFlight.current = false
        setIsLoading(false)
      }
    }
  }, [])

  const reset = useCallback(() => {
    generation.current++
    setItems([])
    cursorRef.current = null
    hasMoreRef.current = true
    setCursor(null)
    setError(undefined)
    setHasMore(true)
    setIsLoading(false)
    inFlight.current = false
  }, [])

  useEffect(() => {
    reset()
    const frame = requestAnimationFrame(() => {
      void fetchMore()
    })
    return () => cancelAnimationFrame(frame)
  }, [resetTrigger, reset, fetchMore])

  return { items, cursor, hasMore, isLoading, error, fetchMore, reset }
}

function scrollRootOf(el: Element): Element {
  let node = el.parentElement
  while (node) {
    const overflowY = getComputedStyle(node).overflowY
    if (overflowY === 'auto' || overflowY === 'scroll') return node
    node = node.parentElement
  }
  return document.documentElement
}

/**
 * A reference for a 1 px element after the last item; loads the next page when
 * it comes near the view.  Pass enabled false while the list shows an error,
 * or a sentinel left in view would ask again and again.
 */
export function useScrollSentinel(opts: {
  fetchMore: () => void | Promise<void>
  enabled: boolean
  isLoading: boolean
  hasMore: boolean
}) {
  const [node, setNode] = useState<HTMLElement | null>(null)
  // Bumped after every load the sentinel started, so the observer is set up
  // again and a sentinel still in view asks for the next page (a page that
  // arrives within the same tick never shows isLoading to this hook).
  const [generation, setGeneration] = useState(0)
  const fetchMoreRef = useRef(opts.fetchMore)
  fetchMoreRef.current = opts.fetchMore
  const wanted = opts.enabled && opts.hasMore && !opts.isLoading

  useEffect(() => {
    if (!wanted || !node || typeof IntersectionObserver === 'undefined') return
    let live = true
    const observer = new IntersectionObserver(
      (entries) => {
        if (!live || !entries.some((e) => e.isIntersecting)) return
        live = false
        observer.disconnect()
        Promise.resolve(fetchMoreRef.current()).finally(() => setGeneration((g) => g + 1))
      },
      { root: scrollRootOf(node), rootMargin: '200px' },
    )
    observer.observe(node)
    return () => {
      live = false
      observer.disconnect()
    }
  }, [wanted, node, generation])

  return setNode
}
