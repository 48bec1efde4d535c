// The current time of a page that stays open: read anew when the next time
// that changes what the page shows has passed, and at each minute's turn
// while the window is visible (at once when it becomes visible again); no
// timer runs while the window is hidden. Each new reading calls `onTick`,
// where the page asks its figures again.

import { useEffect, useRef, useState, type RefObject } from 'react'

export const MOVE_EVERY_MS = 60_000

/** `nextAt`: the next instant (ms) at which the shown figures change, or null. */
export function useMovingNow(nextAt: number | null, onTick: () => void, everyMs = MOVE_EVERY_MS): number {
  const [now, setNow] = useState(() => Date.now())
  const tickRef = useRef(onTick)
  useEffect(() => {
    tickRef.current = onTick
  })

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined
    const tick = () => {
      setNow(Date.now())
      tickRef.current()
    }
    const visible = () => document.visibilityState !== 'hidden'
    if (visible()) {
      const t = Date.now()
      // The minute's turn, or a moment past the next shown time when it
      // comes first, so the reading is on its far side; at once when that
      // time has passed since the last reading (learnt late, or a busy page).
      const turn = everyMs - (t % everyMs)
      const passedUnread = nextAt !== null && nextAt <= t && nextAt > now
      const wait = passedUnread ? 0 : nextAt !== null && nextAt > t ? Math.min(turn, nextAt - t + 1) : turn
      timer = setTimeout(tick, wait)
    }
    const onVisibility = () => {
      if (visible()) tick()
      else clearTimeout(timer)
    }
    document.addEventListener('visibilitychange', onVisibility)
    return () => {
      clearTimeout(timer)
      document.removeEventListener('visibilitychange', onVisibility)
    }
  }, [now, nextAt, everyMs])

  return now
}

/** The earliest of the given instants after `now`, or null. */
export function nextAfter(now: number, instants: Iterable<number>): number | null {
  let next: number | null = null
  for (const t of instants) if (!Number.isNaN(t) && t > now && (next === null || t < next)) next = t
  return next
}

/** What a page asks again when its clock moves: a query's `refetch`. */
export interface AskedAgain {
  refetch: () => unknown
}

/** The clock of a page that moves while open, and what it asks again at each reading (`useFollowClock`). */
export interface PageClock {
  now: number
  setNext: (at: number | null) => void
  asks: RefObject<readonly AskedAgain[]>
}

/**
 * A page that stays open moves with time: at each reading of its clock
 * (the minute's turn, or just past the next time it shows) it asks its
 * queries again, so rows written elsewhere (another program on the same
 * data) and figures that depend on the time come without leaving the page.
 * The page names its queries and shown times with `useFollowClock`.
 */
export function usePageClock(): PageClock {
  const [next, setNext] = useState<number | null>(null)
  const asks = useRef<readonly AskedAgain[]>([])
  const now = useMovingNow(next, () => {
    for (const q of asks.current) void q.refetch()
  })
  return { now, setNext, asks }
}

/** The queries `clock` asks again, and the instants the page shows (the next one after now makes a reading). */
export function useFollowClock(clock: PageClock, queries: readonly AskedAgain[], shown: Iterable<number>): void {
  const { asks, setNext } = clock
  useEffect(() => {
    asks.current = queries
  })
  const next = nextAfter(clock.now, shown)
  useEffect(() => setNext(next), [setNext, next])
}
