// Fetching the chunks of commonly used pages ahead, while the page is idle,
// so that their first visit does not wait for a chunk to load and compile.

export interface IdlePrefetchOptions {
  /** ms of quiet after the first painted frame before the first fetch. */
  startAfterMs?: number
  /** ms between the end of one fetch and the start of the next. */
  gapMs?: number
}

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
  const { startAfterMs = 800, gapMs = 50 } = options
  const w = window as Window & IdleWindow
  let stopped = false
  let timer: ReturnType<typeof setTimeout> | undefined
  let idle: number | undefined
  let frame: number | undefined

  const whenIdle = (fn: () => void) => {
    if (stopped) return
    if (w.requestIdleCallback) idle = w.requestIdleCallback(fn, { timeout: 2000 })
    else fn()
  }
  const runFrom = (i: number) => {
    if (stopped || i >= loaders.length) return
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
    if (frame !== undefined) cancelAnimationFrame(frame)
    if (timer !== undefined) clearTimeout(timer)
    if (idle !== undefined) w.cancelIdleCallback?.(idle)
  }
}
