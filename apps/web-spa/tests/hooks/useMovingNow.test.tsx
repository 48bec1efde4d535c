import { act, render } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useMovingNow } from '../../src/hooks/useMovingNow'

const T0 = new Date(2026, 11, 13, 12, 0).getTime() // a minute's turn

function Clock({ nextAt, onTick }: { nextAt: number | null; onTick: () => void }) {
  const now = useMovingNow(nextAt, onTick)
  return <output>{now}</output>
}

describe('useMovingNow', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'], now: T0 })
  })
  afterEach(() => vi.useRealTimers())

  it('reads the clock just past the next shown time, and at the minute turn otherwise', async () => {
    const onTick = vi.fn()
    render(<Clock nextAt={T0 + 20_000} onTick={onTick} />)
    await act(() => vi.advanceTimersByTimeAsync(20_000))
    expect(onTick).not.toHaveBeenCalled()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(onTick).toHaveBeenCalledTimes(1)
    await act(() => vi.advanceTimersByTimeAsync(39_998))
    expect(onTick).toHaveBeenCalledTimes(1)
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(onTick).toHaveBeenCalledTimes(2)
  })

  // The shown time is learnt only once it has passed (a slow answer, a busy
  // page): it is read at once, not at the next minute's turn, and only once.
  it('reads at once a shown time that passed since the last reading', async () => {
    const onTick = vi.fn()
    const { rerender } = render(<Clock nextAt={null} onTick={onTick} />)
    vi.setSystemTime(T0 + 25_000)
    rerender(<Clock nextAt={T0 + 20_000} onTick={onTick} />)
    await act(() => vi.advanceTimersByTimeAsync(5))
    expect(onTick).toHaveBeenCalledTimes(1)
    await act(() => vi.advanceTimersByTimeAsync(30_000))
    expect(onTick).toHaveBeenCalledTimes(1)
  })
})
