import { act, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ACTIVITY_EVENTS, prefetchWhenIdle } from '../../src/platform/idlePrefetch'
import { lazyPage } from '../../src/components/lazyPage'

// A loader that records when it starts and settles when told.
function gatedLoader(log: string[], name: string, fail = false) {
  let settle: () => void = () => undefined
  const loader = () => {
    log.push(`start ${name}`)
    return new Promise<void>((resolve, reject) => {
      settle = () => {
        log.push(`end ${name}`)
        if (fail) reject(new Error(name))
        else resolve()
      }
    })
  }
  return { loader, settle: () => settle() }
}

describe('prefetchWhenIdle', () => {
  beforeEach(() => {
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'],
    })
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('waits for a painted frame and the quiet time, then runs the loaders one at a time in order', async () => {
    const log: string[] = []
    const a = gatedLoader(log, 'a')
    const b = gatedLoader(log, 'b', true)
    const c = gatedLoader(log, 'c')
    prefetchWhenIdle([a.loader, b.loader, c.loader], { startAfterMs: 500, gapMs: 20 })
    await vi.advanceTimersByTimeAsync(400)
    expect(log).toEqual([])
    await vi.advanceTimersByTimeAsync(200)
    expect(log).toEqual(['start a'])
    // The next one waits for the previous to settle, however long that takes.
    await vi.advanceTimersByTimeAsync(5000)
    expect(log).toEqual(['start a'])
    a.settle()
    await vi.advanceTimersByTimeAsync(10)
    expect(log).toEqual(['start a', 'end a'])
    await vi.advanceTimersByTimeAsync(20)
    expect(log).toEqual(['start a', 'end a', 'start b'])
    // A failed loader does not stop the rest.
    b.settle()
    await vi.advanceTimersByTimeAsync(30)
    expect(log).toEqual(['start a', 'end a', 'start b', 'end b', 'start c'])
  })

  it.each([
    ['before the first frame', 0],
    ['during the quiet time', 300],
  ])('stopped %s, nothing runs', async (_label, after) => {
    const log: string[] = []
    const a = gatedLoader(log, 'a')
    const stop = prefetchWhenIdle([a.loader], { startAfterMs: 500 })
    await vi.advanceTimersByTimeAsync(after)
    stop()
    await vi.advanceTimersByTimeAsync(5000)
    expect(log).toEqual([])
  })

  it('stopped while a loader runs, the next never starts', async () => {
    const log: string[] = []
    const a = gatedLoader(log, 'a')
    const b = gatedLoader(log, 'b')
    const stop = prefetchWhenIdle([a.loader, b.loader], { startAfterMs: 100, gapMs: 10 })
    await vi.advanceTimersByTimeAsync(200)
    stop()
    a.settle()
    await vi.advanceTimersByTimeAsync(1000)
    expect(log).toEqual(['start a', 'end a'])
  })

  // The user's own events, on the window or (a scroll, which does not
  // bubble) on an element inside the page.
  it.each(ACTIVITY_EVENTS.map((type) => [type]))('a %s holds the next loader until the user has let go', async (type) => {
    const log: string[] = []
    const a = gatedLoader(log, 'a')
    const b = gatedLoader(log, 'b')
    const stop = prefetchWhenIdle([a.loader, b.loader], { startAfterMs: 100, gapMs: 10, quietMs: 1000 })
    await vi.advanceTimersByTimeAsync(150)
    expect(log).toEqual(['start a'])
    const box = document.createElement('div')
    document.body.append(box)
    box.dispatchEvent(new Event(type, { bubbles: type !== 'scroll' }))
    a.settle()
    // Quiet from 150 ms on: b waits until 1150 ms, not 170 ms.
    await vi.advanceTimersByTimeAsync(900)
    expect(log).toEqual(['start a', 'end a'])
    // More activity meanwhile moves the wait on again.
    box.dispatchEvent(new Event(type, { bubbles: type !== 'scroll' }))
    await vi.advanceTimersByTimeAsync(900)
    expect(log).toEqual(['start a', 'end a'])
    await vi.advanceTimersByTimeAsync(200)
    expect(log).toEqual(['start a', 'end a', 'start b'])
    stop()
    box.remove()
  })

  it('activity before the start puts the first loader off too; the loaders stop listening when done', async () => {
    const log: string[] = []
    const a = gatedLoader(log, 'a')
    const removed = vi.spyOn(window, 'removeEventListener')
    prefetchWhenIdle([a.loader], { startAfterMs: 100, gapMs: 10, quietMs: 500 })
    await vi.advanceTimersByTimeAsync(50)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }))
    await vi.advanceTimersByTimeAsync(450)
    expect(log).toEqual([])
    await vi.advanceTimersByTimeAsync(100)
    expect(log).toEqual(['start a'])
    a.settle()
    await vi.advanceTimersByTimeAsync(50)
    expect(removed.mock.calls.map((c) => c[0]).sort()).toEqual([...ACTIVITY_EVENTS].sort())
    removed.mockRestore()
  })

  it('a loader that throws at once is skipped', async () => {
    const log: string[] = []
    const c = gatedLoader(log, 'c')
    const throwing = () => {
      log.push('start throwing')
      throw new Error('no chunk')
    }
    prefetchWhenIdle([throwing, c.loader], { startAfterMs: 100, gapMs: 10 })
    await vi.advanceTimersByTimeAsync(200)
    expect(log).toEqual(['start throwing', 'start c'])
  })
})

describe('lazyPage', () => {
  const module = (text: string) => ({ default: () => <h1>{text}</h1> })

  it('a page fetched ahead shows at its first render, without the loading line', async () => {
    const load = vi.fn(() => Promise.resolve(module('页面甲')))
    const Page = lazyPage(load)
    await Page.preload()
    render(<Page />)
    expect(screen.getByRole('heading', { name: '页面甲' })).toBeInTheDocument()
    expect(screen.queryByText('加载中')).toBeNull()
    expect(load).toHaveBeenCalledTimes(1)
  })

  it('a page not fetched ahead shows the loading line, then the page, loading its module once', async () => {
    let resolve: (m: ReturnType<typeof module>) => void = () => undefined
    const load = vi.fn(() => new Promise<ReturnType<typeof module>>((r) => (resolve = r)))
    const Page = lazyPage(load)
    render(<Page />)
    expect(screen.getByText('加载中')).toBeInTheDocument()
    // A fetch ahead while the page waits shares the same load.
    const ahead = Page.preload()
    await act(async () => {
      resolve(module('页面乙'))
      await ahead
    })
    expect(await screen.findByRole('heading', { name: '页面乙' })).toBeInTheDocument()
    expect(load).toHaveBeenCalledTimes(1)
  })

  it('a failed fetch ahead is tried again when the page is shown', async () => {
    const load = vi
      .fn<() => Promise<ReturnType<typeof module>>>()
      .mockRejectedValueOnce(new Error('chunk missing'))
      .mockResolvedValueOnce(module('页面丙'))
    const Page = lazyPage(load)
    await expect(Page.preload()).resolves.toBeUndefined()
    render(<Page />)
    expect(await screen.findByRole('heading', { name: '页面丙' })).toBeInTheDocument()
    expect(load).toHaveBeenCalledTimes(2)
  })
})
