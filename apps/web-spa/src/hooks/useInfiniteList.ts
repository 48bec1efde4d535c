// Cursor paging with loading on scroll.

import { useCallback, useEffect, useRef, useState } from 'react'
import { flushSync } from 'react-dom'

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
  /** Reads the shown rows again from the start, shown at once in place of the old (see `useInfiniteList`). */
  refresh: () => Promise<void>
  /** True while the next page has already arrived ahead (with `ahead`), so `fetchMore` shows it at once. */
  ready: () => boolean
}

export interface InfiniteListOptions {
  /**
   * Ask for the page after the shown ones as soon as these arrive, and keep
   * it until `fetchMore` wants it.  A page shown from there needs no round
   * trip: it is in the list in the same frame as the scroll that asked.
   */
  ahead?: boolean
}

/** ms after which a page fetched ahead is asked for again rather than shown. */
export const AHEAD_MAX_AGE_MS = 30_000

interface Ahead<T> {
  generation: number
  cursor: string
  at: number
  promise: Promise<InfinitePage<T>>
  page?: InfinitePage<T>
}

export function useInfiniteList<T extends { id: string }>(
  fetcher: InfiniteFetcher<T>,
  resetTrigger?: unknown,
  options: InfiniteListOptions = {},
): InfiniteList<T> {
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
  const aheadWanted = options.ahead === true
  // The next page asked for ahead, for the generation and cursor it belongs to.
  const ahead = useRef<Ahead<T> | null>(null)

  const askAhead = useCallback(
    (cursor: string | null, gen: number) => {
      if (!aheadWanted || cursor === null) return
      const entry: Ahead<T> = { generation: gen, cursor, at: performance.now(), promise: fetcherRef.current(cursor) }
      ahead.current = entry
      entry.promise.then(
        (page) => {
          if (ahead.current === entry) entry.page = page
        },
        () => {
          // Asked again, in the open, when the page is wanted.
          if (ahead.current === entry) ahead.current = null
        },
      )
    },
    [aheadWanted],
  )

  // The page asked for ahead, when it is for this generation and cursor and not too old.
  const aheadFor = useCallback((gen: number, current: string | null): Ahead<T> | null => {
    const entry = ahead.current
    if (!entry || entry.generation !== gen || entry.cursor !== current) return null
    return performance.now() - entry.at < AHEAD_MAX_AGE_MS ? entry : null
  }, [])

  // Where the list now ends, and the next page asked for ahead.
  const endAt = useCallback(
    (next: string | null, more: boolean, gen: number) => {
      cursorRef.current = next
      hasMoreRef.current = more
      setCursor(next)
      setHasMore(more)
      if (more) askAhead(next, gen)
    },
    [askAhead],
  )

  const fetchMore = useCallback(async () => {
    const show = (page: InfinitePage<T>, current: string | null, gen: number) => {
      if (current === null) {
        setItems(page.items)
      } else {
        setItems((prev) => {
          const seen = new Set(prev.map((x) => x.id))
          const fresh = page.items.filter((x) => !seen.has(x.id))
          return fresh.length === 0 ? prev : [...prev, ...fresh]
        })
      }
      endAt(page.cursor, page.has_more, gen)
    }

    if (inFlight.current) return
    const current = cursorRef.current
    if (current !== null && !hasMoreRef.current) return
    const gen = generation.current
    const early = aheadFor(gen, current)
    ahead.current = null
    if (early?.page) {
      // Already here: shown at once, within the caller's frame.
      setError(undefined)
      show(early.page, current, gen)
      return
    }
    inFlight.current = true
    setIsLoading(true)
    setError(undefined)
    try {
      // A page still on its way ahead is waited for rather than asked twice.
      const page = (early && (await early.promise.catch(() => null))) || (await fetcherRef.current(current))
      if (gen !== generation.current) return
      show(page, current, gen)
    } catch (err) {
      if (gen !== generation.current) return
      setError(err ?? new Error('未知错误'))
    } finally {
      if (gen === generation.current) {
        inFlight.current = false
        setIsLoading(false)
      }
    }
  }, [endAt, aheadFor])

  const reset = useCallback(() => {
    generation.current++
    ahead.current = null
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

  // Reads the list again from its start, as many rows as it shows (a page
  // at least), and shows them at once in place of the old ones: rows
  // changed elsewhere come without the list emptying or losing its place.
  // A failure keeps the rows shown.
  const itemsRef = useRef(items)
  itemsRef.current = items
  const refresh = useCallback(async () => {
    const gen = ++generation.current
    ahead.current = null
    inFlight.current = true
    const want = itemsRef.current.length
    const rows: T[] = []
    const seen = new Set<string>()
    let next: string | null = null
    let more = false
    try {
      do {
        const page: InfinitePage<T> = await fetcherRef.current(next)
        if (gen !== generation.current) return
        for (const x of page.items) {
          if (seen.has(x.id)) continue
          seen.add(x.id)
          rows.push(x)
        }
        next = page.cursor
        more = page.has_more
      } while (more && next !== null && rows.length < want)
    } catch {
      if (gen === generation.current) inFlight.current = false
      return
    }
    setItems(rows)
    setError(undefined)
    setIsLoading(false)
    inFlight.current = false
    endAt(next, more, gen)
  }, [endAt])

  const ready = useCallback(() => !!aheadFor(generation.current, cursorRef.current)?.page, [aheadFor])

  return { items, cursor, hasMore, isLoading, error, fetchMore, reset, refresh, ready }
}

/** How near the view (px) the sentinel asks for the next page. */
const SENTINEL_MARGIN_PX = 200

function scrollRootOf(el: Element): HTMLElement {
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
  /** The list's `ready`: while a page is in hand, a scroll that brings the sentinel near shows it in the same frame. */
  ready?: () => boolean
}) {
  const [node, setNode] = useState<HTMLElement | null>(null)
  // Bumped after every load the sentinel started, so the observer is set up
  // again and a sentinel still in view asks for the next page (a page that
  // arrives within the same tick never shows isLoading to this hook).
  const [generation, setGeneration] = useState(0)
  const fetchMoreRef = useRef(opts.fetchMore)
  fetchMoreRef.current = opts.fetchMore
  const readyRef = useRef(opts.ready)
  readyRef.current = opts.ready
  const wanted = opts.enabled && opts.hasMore && !opts.isLoading

  useEffect(() => {
    if (!wanted || !node || typeof IntersectionObserver === 'undefined') return
    let live = true
    const root = scrollRootOf(node)
    const load = () => {
      live = false
      observer.disconnect()
      target.removeEventListener('scroll', onScroll)
      return Promise.resolve(fetchMoreRef.current()).finally(() => setGeneration((g) => g + 1))
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (!live || !entries.some((e) => e.isIntersecting)) return
        void load()
      },
      { root, rootMargin: `${SENTINEL_MARGIN_PX}px` },
    )
    // The observer answers after the frame that scrolled has been painted.
    // A scroll event comes before that frame is drawn: with the next page
    // already in hand, its rows are drawn together with the scroll.
    const target: HTMLElement | Window = root === document.documentElement ? window : root
    const onScroll = () => {
      if (!live || !readyRef.current?.()) return
      const bottom = target === window ? window.innerHeight : (target as HTMLElement).getBoundingClientRect().bottom
      if (node.getBoundingClientRect().top > bottom + SENTINEL_MARGIN_PX) return
      flushSync(() => void load())
    }
    observer.observe(node)
    target.addEventListener('scroll', onScroll, { passive: true })
    return () => {
      live = false
      observer.disconnect()
      target.removeEventListener('scroll', onScroll)
    }
  }, [wanted, node, generation])

  return setNode
}
