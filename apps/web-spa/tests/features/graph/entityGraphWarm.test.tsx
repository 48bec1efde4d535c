import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { warmGraphPaint } from '../../../src/features/graph/EntityGraph'
import { TYPE_META } from '../../../src/features/graph/graph'

describe('warmGraphPaint', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] })
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('shows every icon at the sizes the picture uses, hidden from assistive technology and hits, for one painted frame', async () => {
    let done = false
    const warmed = warmGraphPaint().then(() => (done = true))
    const sample = document.body.querySelector('svg.entity-graph__warm')
    expect(sample).not.toBeNull()
    expect(sample?.getAttribute('aria-hidden')).toBe('true')
    const rows = [...(sample?.querySelectorAll('text') ?? [])]
    for (const meta of Object.values(TYPE_META)) {
      const sizes = rows.filter((t) => t.textContent?.includes(meta.icon)).map((t) => t.getAttribute('font-size'))
      expect(sizes, meta.icon).toEqual(['18', '24', '14'])
      expect(rows.some((t) => t.textContent?.includes(meta.label)), meta.label).toBe(true)
    }
    // Still there after the first frame (which paints it), gone after the second.
    await vi.advanceTimersToNextFrame()
    expect(document.body.querySelector('svg.entity-graph__warm')).not.toBeNull()
    await vi.advanceTimersToNextFrame()
    await warmed
    expect(done).toBe(true)
    expect(document.body.querySelector('svg.entity-graph__warm')).toBeNull()
  })
})
