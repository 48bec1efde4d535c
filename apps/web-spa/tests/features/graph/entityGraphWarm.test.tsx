import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { graphDrawing, warmGraphPaint, warmGraphPicture } from '../../../src/features/graph/EntityGraph'
import { cutLabel, TYPE_META } from '../../../src/features/graph/graph'
import type { EntityGraphResponse } from '../../../src/lib/adapter'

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

/** A contact with `count` neighbours: interactions, then events, then notes with long Chinese labels. */
function answer(count: number): EntityGraphResponse {
  const types = ['interaction', 'event', 'note'] as const
  const others = Array.from({ length: count }, (_, i) => ({
    id: `x${i}`,
    entity_type: types[i % 3],
    label: `第${i}次 与老王在望京的咖啡馆谈下一季度的合作`,
    is_center: false,
  }))
  return {
    center_type: 'contact',
    center_id: 'c1',
    depth: 1,
    nodes: [{ id: 'c1', entity_type: 'contact', label: '王小明', is_center: true }, ...others],
    edges: others.map((o) => ({ from_type: 'contact', from_id: 'c1', to_type: o.entity_type, to_id: o.id, relation: 'r' })),
  } as EntityGraphResponse
}

describe('warmGraphPicture', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] })
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  // Each case at a card width of its own: a width is warmed once per run.
  it.each([
    ['eight neighbours at the usual size', 8, undefined, 802],
    ['ninety, capped, grown and compact', 90, undefined, 803],
    ['ninety with the notes filtered out', 90, new Set(['interaction', 'event']), 804],
  ])('paints every text of the picture at its own scale for one frame: %s', async (_, count, visible, width) => {
    const data = answer(count)
    const warmed = warmGraphPicture(data, visible, width)
    const { prepared, layout } = graphDrawing(data, visible)
    const box = document.body.querySelector<HTMLElement>('.entity-graph__warm--picture')
    expect(box?.getAttribute('aria-hidden')).toBe('true')
    expect(box?.style.width).toBe(`${width}px`)
    // The card and the drawing's own coordinates and sizing: the texts come out at the picture's scale.
    const svg = box!.querySelector('.card.entity-graph__card > svg')!
    const { view } = layout
    expect(svg.getAttribute('viewBox')).toBe(`${view.x} ${view.y} ${view.w} ${view.h}`)
    expect(svg.getAttribute('width')).toBe('100%')
    if (count > 8) expect(view.w).toBeGreaterThan(900)
    // At most 600 high at the usual size, in the drawing's proportions at any width.
    expect((svg as SVGSVGElement).style.maxHeight).toBe(count > 8 ? '' : '600px')
    const texts = [...svg.querySelectorAll('text')].map((t) => [t.textContent, t.getAttribute('font-size'), t.getAttribute('font-weight'), t.getAttribute('paint-order')])
    expect(prepared.neighbors.length).toBe(Math.min(80, visible ? 60 : count))
    for (const n of prepared.neighbors) {
      expect(texts, n.label).toContainEqual([cutLabel(n.label, layout.style.labelChars), String(layout.style.labelSize), null, 'stroke'])
      expect(texts).toContainEqual([TYPE_META[n.entity_type as 'note'].icon, String(layout.style.icon), null, null])
    }
    for (const s of layout.sectors) expect(texts.some(([t, size, weight]) => t?.endsWith(` · ${s.count}`) && size === '12' && weight === '600')).toBe(true)
    expect(texts).toContainEqual(['王小明', '12', '600', null])
    // The hovered label's size and weight.
    expect(texts.some(([, size, weight]) => size === '14' && weight === '600')).toBe(true)
    await vi.advanceTimersToNextFrame()
    expect(document.body.querySelector('.entity-graph__warm--picture')).not.toBeNull()
    await vi.advanceTimersToNextFrame()
    await warmed
    expect(document.body.querySelector('.entity-graph__warm--picture')).toBeNull()
  })

  it('paints once per run and card width, not again for each centre visited', async () => {
    const first = warmGraphPicture(answer(5), undefined, 700)
    expect(document.body.querySelectorAll('.entity-graph__warm--picture')).toHaveLength(1)
    await vi.advanceTimersToNextFrame()
    await vi.advanceTimersToNextFrame()
    await first
    // The same answer again, another centre's answer, another filter: nothing more is painted.
    for (const [data, visible] of [
      [answer(5), undefined],
      [answer(40), undefined],
      [answer(40), new Set(['note'])],
    ] as const) {
      await warmGraphPicture(data, visible, 700)
      expect(document.body.querySelector('.entity-graph__warm--picture')).toBeNull()
    }
    // The card at another width (the window resized) draws at another scale.
    void warmGraphPicture(answer(40), undefined, 640)
    expect(document.body.querySelector('.entity-graph__warm--picture')).not.toBeNull()
    await vi.advanceTimersToNextFrame()
    await vi.advanceTimersToNextFrame()
  })

  it('shares one filtering and layout per answer and filter with the drawing', () => {
    const data = answer(30)
    expect(graphDrawing(data, new Set(['note', 'event']))).toBe(graphDrawing(data, new Set(['event', 'note'])))
    expect(graphDrawing(data, new Set(['note']))).not.toBe(graphDrawing(data, new Set(['event'])))
    expect(graphDrawing(data)).not.toBe(graphDrawing(answer(30)))
  })

  it('paints nothing without a width to draw at', async () => {
    await warmGraphPicture(answer(3), undefined, 0)
    expect(document.body.querySelector('.entity-graph__warm--picture')).toBeNull()
  })
})
