// The current time of a page that stays open: read anew when the next time
// that changes what the page shows has passed, and at each minute's turn
// while the window is visible (at once when it becomes visible again); no
// timer runs while the window is hidden. Each new reading calls `onTick`,
// where the page asks its figures again.

import { useEffect, useRef, useState } from 'react'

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
