// A page's clock held still for a test: the date and the timers stand until
// the test moves them, so what a page left open shows never depends on how
// fast the machine runs.  Waiting runs the timers already due (the query
// cache's notifications) without moving the clock, and ends on a condition;
// the real-time bound only limits how long a failing check is retried.

import { act } from '@testing-library/react'
import { vi } from 'vitest'

/** From here on the clock reads `at` and moves only by `pass`. */
export function holdClock(at: number | Date): void {
  // A clock faked before (a file's date alone) is put back first: faking
  // again while faked changes nothing.
  vi.useRealTimers()
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'], now: at })
}

/** Moves the clock on by `ms`, running every timer that falls due on the way. */
export async function pass(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms))
}

const realPause = () =>
  new Promise<void>((resolve) => {
    // setInterval is left real by `holdClock`.
    const id = setInterval(() => {
      clearInterval(id)
      resolve()
    }, 5)
  })

/**
 * Waits until `check` passes (returns without throwing), the clock standing
 * still meanwhile; throws the check's last failure after `boundMs` of real
 * time.
 */
export async function until(check: () => unknown, boundMs = 20_000): Promise<void> {
  const end = performance.now() + boundMs
  for (;;) {
    try {
      await check()
      return
    } catch (err) {
      if (performance.now() > end) throw err
    }
    await pass(0)
    await realPause()
  }
}

/** The window shown or hidden, as the page learns it (`visibilitychange`). */
export function setVisibility(state: 'visible' | 'hidden'): void {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state })
  // As a browser fires it: at the document, bubbling to the window.
  document.dispatchEvent(new Event('visibilitychange', { bubbles: true }))
}

/** The document's own visibility again. */
export function forgetVisibility(): void {
  Reflect.deleteProperty(document, 'visibilityState')
}
