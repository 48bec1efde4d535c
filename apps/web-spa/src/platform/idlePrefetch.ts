// Fetching the chunks of commonly used pages ahead, while the page is idle,
// so that their first visit does not wait for a chunk to load and compile.
// A chunk is compiled on the main thread as it arrives, and a page that is
// being opened or scrolled then waits for it (the second page of the
// contacts list took ~115 ms instead of ~75 ms when the user started
// scrolling within two seconds of start-up), so the loaders step aside
// while the user is doing something.

export interface IdlePrefetchOptions {
  /** ms of quiet after the first painted frame before the first fetch. */
  startAfterMs?: number
  /** ms between the end of one fetch and the start of the next. */
  gapMs?: number
  /** ms without user activity (a click, key, pointer, wheel or scroll) before a fetch starts. */
  quietMs?: number
}

/** Events that mean the user is busy with the page. */
export const ACTIVITY_EVENTS = ['pointerdown', 'click', 'keydown', 'wheel', 'scroll', 'touchstart'] as const

type IdleWindow = {
  requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number
  cancelIdleCallback?: (handle: number) => void
}

/**
 * Runs the loaders one at a time, in order, each in an idle moment: never
 * before the first frame has been painted plus `startAfterMs`, and each only
 * after the previous one has settled plus `gapMs`.  A failed loader is
 * skipped.  Answers a function that stops what has not started yet.
 */
export function prefetchWhenIdle(loaders: readonly (() => Promise<unknown>)[], options: IdlePrefetchOptions = {}): () => void {
  const { startAfterMs = 800, gapMs = 50, quietMs = 1000 } = options
  const w = window as Window & IdleWindow
  let stopped = false
  let timer: ReturnType<typeof setTimeout> | undefined
  let idle: number | undefined
  let frame: number | undefined
  let lastActivity = -Infinity
  const noteActivity = () => {
    lastActivity = performance.now()
  }
  const listen = { capture: true, passive: true } as const
  for (const type of ACTIVITY_EVENTS) window.addEventListener(type, noteActivity, listen)
  const unlisten = () => {
    for (const type of ACTIVITY_EVENTS) window.removeEventListener(type, noteActivity, listen)
  }

  const whenIdle = (fn: () => void) => {
    if (stopped) return
    if (w.requestIdleCallback) idle = w.requestIdleCallback(fn, { timeout: 2000 })
    else fn()
  }
  const runFrom = (i: number) => {
    if (stopped) return
    if (i >= loaders.length) {
      unlisten()
      return
    }
    const busyFor = lastActivity + quietMs - performance.now()
    if (busyFor > 0) {
      // The user is at work: try again once they have let go for quietMs.
      timer = setTimeout(() => whenIdle(() => runFrom(i)), busyFor)
      return
    }
    let next: Promise<unknown>
    try {
      next = loaders[i]()
    } catch {
      next = Promise.resolve()
    }
    next
      .catch(() => undefined)
      .then(() => {
        if (!stopped) timer = setTimeout(() => whenIdle(() => runFrom(i + 1)), gapMs)
      })
  }
  // The first frame is painted when the callback after the next animation frame runs.
  frame = requestAnimationFrame(() => {
    frame = undefined
    timer = setTimeout(() => whenIdle(() => runFrom(0)), startAfterMs)
  })
  return () => {
    stopped = true
    unlisten()
    if (frame !== undefined) cancelAnimationFrame(frame)
    if (timer !== undefined) clearTimeout(timer)
    if (idle !== undefined) w.cancelIdleCallback?.(idle)
  }
}
