import { describe, expect, it } from 'vitest'
import { runWithConcurrency } from '../../src/utils/runWithConcurrency'

describe('runWithConcurrency', () => {
  it('never runs more than the limit, keeps outcomes at their index and lets failures pass', async () => {
    let inFlight = 0
    let peak = 0
    const items = Array.from({ length: 23 }, (_, i) => i)
    const out = await runWithConcurrency(items, 5, async (n) => {
      inFlight++
      peak = Math.max(peak, inFlight)
      await new Promise((r) => setTimeout(r, (n * 7) % 5))
      inFlight--
      if (n % 4 === 0) throw new Error(`bad ${n}`)
      return n * 10
    })
    expect(peak).toBe(5)
    expect(out).toHaveLength(23)
    out.forEach((o, i) => {
      if (i % 4 === 0) expect(o).toEqual({ status: 'rejected', reason: new Error(`bad ${i}`) })
      else expect(o).toEqual({ status: 'fulfilled', value: i * 10 })
    })
  })

  it.each([
    [0, 5],
    [3, 5],
    [4, 1],
  ])('with %i items and limit %i starts min(limit, n) lanes', async (n, limit) => {
    let peak = 0
    let inFlight = 0
    const out = await runWithConcurrency(Array.from({ length: n }, (_, i) => i), limit, async (x) => {
      peak = Math.max(peak, ++inFlight)
      await Promise.resolve()
      inFlight--
      return x
    })
    expect(out.map((o) => o.status)).toEqual(Array(n).fill('fulfilled'))
    expect(peak).toBe(Math.min(limit, n))
  })
})
