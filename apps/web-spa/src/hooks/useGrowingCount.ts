// A long list drawn a screenful first: the rows a window can show at once
// are drawn with the page, the rest a slice at a time after each painted
// frame, so the page shows without waiting for rows below the fold.

import { useEffect, useState } from 'react'

/**
 * How many of `total` rows to draw now: `first` at once, then `step` more
 * after each frame has been painted, until all are drawn.  A list that
 * grows later (another month, new rows) goes on growing from where it is.
 */
export function useGrowingCount(total: number, first: number, step: number): number {
  const [drawn, setDrawn] = useState(first)
  const done = drawn >= total
  useEffect(() => {
    if (done) return
    let timer: ReturnType<typeof setTimeout> | undefined
    let frame = 0
    // A task queued from a frame's callback runs once that frame is on the
    // screen.  The first slice waits for two frames: the first screenful is
    // shown, and a key or click meanwhile is answered, before more is drawn.
    const afterFrame = (then: () => void) => {
      frame = requestAnimationFrame(() => {
        timer = setTimeout(then, 0)
      })
    }
    const grow = () => setDrawn((n) => n + step)
    if (drawn === first) afterFrame(() => afterFrame(grow))
    else afterFrame(grow)
    return () => {
      cancelAnimationFrame(frame)
      if (timer !== undefined) clearTimeout(timer)
    }
  }, [done, drawn, first, step])
  return Math.min(drawn, total)
}
