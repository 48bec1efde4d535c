import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  IDLE_FALLBACK_MS,
  IDLE_MAX_HOLD_MS,
  IDLE_QUIET_MS,
  IDLE_SLICE_MS,
  INPUT_EVENTS,
  installIdleCallback,
  type IdleHost,
} from '../../src/platform/idleCallback'

// A host with the page's timers and frames (faked by the test) and no idle callback of its own.
function bareHost(): IdleHost {
  return {
    requestAnimationFrame: (cb) => requestAnimationFrame(cb),
    cancelAnimationFrame: (h) => cancelAnimationFrame(h),
    setTimeout: (cb, ms) => setTimeout(cb, ms) as unknown as number,
    clearTimeout: (h) => clearTimeout(h),
  }
}

describe('installIdleCallback', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('leaves a native requestIdleCallback alone', () => {
    const native = vi.fn(() => 7)
    const host = { ...bareHost(), requestIdleCallback: native }
    expect(installIdleCallback(host)).toBe(false)
    expect(host.requestIdleCallback).toBe(native)
  })

  it('runs a callback in a task of its own after the next frame, with a short deadline', () => {
    const host = bareHost()
    expect(installIdleCallback(host)).toBe(true)
    const seen: { didTimeout: boolean; remaining: number; later: number }[] = []
    host.requestIdleCallback!((d) => {
      const remaining = d.timeRemaining()
      vi.advanceTimersByTime(4)
      seen.push({ didTimeout: d.didTimeout, remaining, later: d.timeRemaining() })
    })
    expect(seen).toEqual([])
    vi.advanceTimersToNextFrame()
    // The frame callback only queues the task.
    expect(seen).toEqual([])
    vi.advanceTimersByTime(1)
    expect(seen).toEqual([{ didTimeout: false, remaining: IDLE_SLICE_MS, later: IDLE_SLICE_MS - 4 }])
    // Once only, the timeout included.
    vi.advanceTimersByTime(IDLE_FALLBACK_MS * 2)
    expect(seen).toHaveLength(1)
  })

  it.each([
    ['its own timeout', 400, 400],
    ['the fallback', undefined, IDLE_FALLBACK_MS],
  ])('without frames (a hidden page) a callback runs after %s, marked as timed out', (_label, timeout, after) => {
    const host = bareHost()
    installIdleCallback(host)
    // No frames: the page is hidden.
    host.requestAnimationFrame = () => 0
    const calls: boolean[] = []
    host.requestIdleCallback!((d) => calls.push(d.didTimeout), timeout === undefined ? undefined : { timeout })
    vi.advanceTimersByTime(after - 1)
    expect(calls).toEqual([])
    vi.advanceTimersByTime(1)
    expect(calls).toEqual([true])
  })

  it.each([
    ['before the frame', () => undefined],
    ['between the frame and its task', () => vi.advanceTimersToNextFrame()],
  ])('a callback cancelled %s never runs', (_label, step) => {
    const host = bareHost()
    installIdleCallback(host)
    const cb = vi.fn()
    const other = vi.fn()
    const id = host.requestIdleCallback!(cb)
    host.requestIdleCallback!(other)
    step()
    host.cancelIdleCallback!(id)
    vi.advanceTimersToNextFrame()
    vi.advanceTimersByTime(IDLE_FALLBACK_MS * 2)
    expect(cb).not.toHaveBeenCalled()
    expect(other).toHaveBeenCalledTimes(1)
  })

  // A host whose input events the test raises itself.
  function typingHost() {
    const listeners = new Map<string, (() => void)[]>()
    const host: IdleHost = {
      ...bareHost(),
      addEventListener: (type, fn) => listeners.set(type, [...(listeners.get(type) ?? []), fn]),
    }
    installIdleCallback(host)
    const input = (type: string = 'keydown') => (listeners.get(type) ?? []).forEach((fn) => fn())
    return { host, input, listeners }
  }

  it('listens for every kind of input', () => {
    const { listeners } = typingHost()
    expect([...listeners.keys()].sort()).toEqual([...INPUT_EVENTS].sort())
  })

  it.each([
    ['a key', 'keydown'],
    ['text input', 'beforeinput'],
    ['an edit', 'input'],
    ['an IME composing', 'compositionupdate'],
  ])('after %s a callback waits until typing pauses', (_label, type) => {
    const { host, input } = typingHost()
    const calls: number[] = []
    const start = performance.now()
    input(type)
    host.requestIdleCallback!(() => calls.push(performance.now() - start))
    vi.advanceTimersToNextFrame()
    vi.advanceTimersByTime(1)
    expect(calls).toEqual([])
    vi.advanceTimersByTime(IDLE_QUIET_MS)
    expect(calls).toHaveLength(1)
    expect(calls[0]).toBeGreaterThanOrEqual(IDLE_QUIET_MS)
  })

  it.each([
    ['without a timeout', undefined],
    ['with a short timeout of its own', 400],
  ])('while keys keep arriving a callback %s runs once the hold runs out', (_label, timeout) => {
    const { host, input } = typingHost()
    const calls: { at: number; didTimeout: boolean }[] = []
    const start = performance.now()
    input()
    host.requestIdleCallback!(
      (d) => calls.push({ at: performance.now() - start, didTimeout: d.didTimeout }),
      timeout === undefined ? undefined : { timeout },
    )
    // A key every 80 ms for twice the hold.
    for (let t = 0; t < IDLE_MAX_HOLD_MS * 2; t += 80) {
      vi.advanceTimersByTime(80)
      input()
      if (performance.now() - start < IDLE_MAX_HOLD_MS - 80) expect(calls).toEqual([])
    }
    expect(calls).toHaveLength(1)
    expect(calls[0].at).toBeGreaterThanOrEqual(IDLE_MAX_HOLD_MS)
    expect(calls[0].at).toBeLessThan(IDLE_MAX_HOLD_MS + 100)
  })

  it('a callback cancelled while held back never runs', () => {
    const { host, input } = typingHost()
    const cb = vi.fn()
    input()
    const id = host.requestIdleCallback!(cb)
    vi.advanceTimersToNextFrame()
    vi.advanceTimersByTime(10)
    host.cancelIdleCallback!(id)
    vi.advanceTimersByTime(IDLE_MAX_HOLD_MS * 2)
    expect(cb).not.toHaveBeenCalled()
  })

  it('input long past holds nothing back', () => {
    const { host, input } = typingHost()
    const cb = vi.fn()
    input()
    vi.advanceTimersByTime(IDLE_QUIET_MS)
    host.requestIdleCallback!(cb)
    vi.advanceTimersToNextFrame()
    vi.advanceTimersByTime(1)
    expect(cb).toHaveBeenCalledTimes(1)
  })
})
