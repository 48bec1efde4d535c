// The web view has no requestIdleCallback.  Without it, the editor's
// background parser falls back to blocking slices of 100 ms every half
// second, which a key pressed meanwhile waits for: in a large note that
// goes on for many seconds after the editor opens and again after edits.
// This stand-in runs each callback in a task of its own right after a frame
// has been produced, with a short deadline, so such work comes in slices
// that typing barely notices.

/** ms a callback is told it may use. */
export const IDLE_SLICE_MS = 10
/** ms after which a callback without a timeout of its own runs anyway (a hidden page produces no frames). */
export const IDLE_FALLBACK_MS = 1000

type IdleCb = (deadline: { didTimeout: boolean; timeRemaining: () => number }) => void

export interface IdleHost {
  requestIdleCallback?: (cb: IdleCb, opts?: { timeout?: number }) => number
  cancelIdleCallback?: (handle: number) => void
  requestAnimationFrame: (cb: () => void) => number
  cancelAnimationFrame: (handle: number) => void
  setTimeout: (cb: () => void, ms: number) => number
  clearTimeout: (handle: number) => void
}

/** Puts the stand-in on `host` when it has no requestIdleCallback of its own; true when it did. */
export function installIdleCallback(host: IdleHost): boolean {
  if (typeof host.requestIdleCallback === 'function') return false
  let next = 0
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
    const run = (didTimeout: boolean) => {
      if (!pending.has(id)) return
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
