// The web view has no requestIdleCallback.  Without it, the editor's
// background parser falls back to blocking slices of 100 ms every half
// second, which a key pressed meanwhile waits for: in a large note that
// goes on for many seconds after the editor opens and again after edits.
// This stand-in runs each callback in a task of its own right after a frame
// has been produced, with a short deadline, so such work comes in slices
// that typing barely notices.  While keys are arriving it holds callbacks
// back (their own timeouts included) until typing pauses, for at most
// IDLE_MAX_HOLD_MS: a slice of parsing lands between two keys otherwise,
// and the next key waits for it.

/** ms a callback is told it may use. */
export const IDLE_SLICE_MS = 10
/** ms after which a callback without a timeout of its own runs anyway (a hidden page produces no frames). */
export const IDLE_FALLBACK_MS = 1000
/** ms without input after which typing counts as paused. */
export const IDLE_QUIET_MS = 300
/** ms a callback is held back at most while input keeps arriving. */
export const IDLE_MAX_HOLD_MS = 2000
/** Events that mean the user is typing (keys, text input, an IME composing). */
export const INPUT_EVENTS = ['keydown', 'beforeinput', 'input', 'compositionupdate'] as const

type IdleCb = (deadline: { didTimeout: boolean; timeRemaining: () => number }) => void

export interface IdleHost {
  requestIdleCallback?: (cb: IdleCb, opts?: { timeout?: number }) => number
  cancelIdleCallback?: (handle: number) => void
  requestAnimationFrame: (cb: () => void) => number
  cancelAnimationFrame: (handle: number) => void
  setTimeout: (cb: () => void, ms: number) => number
  clearTimeout: (handle: number) => void
  addEventListener?: (type: string, listener: () => void, options?: AddEventListenerOptions) => void
}

/** Puts the stand-in on `host` when it has no requestIdleCallback of its own; true when it did. */
export function installIdleCallback(host: IdleHost): boolean {
  if (typeof host.requestIdleCallback === 'function') return false
  let next = 0
  let lastInput = -Infinity
  const noteInput = () => {
    lastInput = performance.now()
  }
  for (const type of INPUT_EVENTS) host.addEventListener?.(type, noteInput, { capture: true, passive: true })
  const pending = new Map<number, { frame: number; task?: number; timeout: number }>()
  const cancel = (id: number) => {
    const p = pending.get(id)
    if (!p) return
    pending.delete(id)
    host.cancelAnimationFrame(p.frame)
    if (p.task !== undefined) host.clearTimeout(p.task)
    host.clearTimeout(p.timeout)
  }
  host.requestIdleCallback = (cb, opts) => {
    const id = ++next
    const asked = performance.now()
    const run = (didTimeout: boolean) => {
      const entry = pending.get(id)
      if (!entry) return
      const now = performance.now()
      const quietIn = lastInput + IDLE_QUIET_MS - now
      const holdLeft = asked + IDLE_MAX_HOLD_MS - now
      if (quietIn > 0 && holdLeft > 0) {
        // Typing: try again once it pauses (or the hold runs out).
        host.clearTimeout(entry.timeout)
        if (entry.task !== undefined) host.clearTimeout(entry.task)
        entry.task = undefined
        entry.timeout = host.setTimeout(() => run(didTimeout), Math.min(quietIn, holdLeft))
        return
      }
      cancel(id)
      const begin = performance.now()
      cb({ didTimeout, timeRemaining: () => Math.max(0, IDLE_SLICE_MS - (performance.now() - begin)) })
    }
    const entry: { frame: number; task?: number; timeout: number } = {
      frame: host.requestAnimationFrame(() => {
        entry.task = host.setTimeout(() => run(false), 0)
      }),
      timeout: host.setTimeout(() => run(true), opts?.timeout ?? IDLE_FALLBACK_MS),
    }
    pending.set(id, entry)
    return id
  }
  host.cancelIdleCallback = cancel
  return true
}

if (typeof window !== 'undefined') installIdleCallback(window as unknown as IdleHost)
