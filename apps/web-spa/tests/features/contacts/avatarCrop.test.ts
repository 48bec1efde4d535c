import { describe, expect, it } from 'vitest'
import {
  clampAxis,
  clampPan,
  dragPan,
  outputRects,
  pinchView,
  resetView,
  stepZoom,
  wheelZoom,
  zoomTo,
  type CropView,
  type Size,
} from '../../../src/features/contacts/avatarCrop'

const size = (width: number, height: number): Size => ({ width, height })

describe('avatar crop geometry', () => {
  it('opens an image centred and clamped at zoom 1', () => {
    const cases: [Size, { x: number; y: number }][] = [
      [size(1000, 600), { x: -270, y: -70 }],
      [size(300, 800), { x: 0, y: -170 }],
      [size(200, 200), { x: 0, y: 0 }],
      [size(460, 460), { x: 0, y: 0 }],
      [size(400, 2000), { x: 0, y: -770 }],
    ]
    for (const [natural, pan] of cases) expect(resetView(natural), JSON.stringify(natural)).toEqual({ zoom: 1, pan })
  })

  it('takes the upper limit when the lower one lies above it', () => {
    // [value, drawn size, expected]
    const cases: [number, number, number][] = [
      [50, 300, 0],
      [-50, 300, 0],
      [-500, 379, 0],
      [10, 1000, 0],
      [-100, 1000, -100],
      [-600, 1000, -540],
      [-41, 500, -40],
    ]
    for (const [value, drawn, want] of cases) expect(clampAxis(value, drawn), `${value} ${drawn}`).toBe(want)
  })

  it('zooms from the top-left corner, clamping the pan for the new size', () => {
    const natural = size(1000, 600)
    const start: CropView = { zoom: 1, pan: { x: -270, y: -70 } }
    expect(zoomTo(start, 2, natural)).toEqual({ zoom: 2, pan: { x: -270, y: -70 } })
    // Back to zoom 1 from a pan only valid when zoomed in.
    expect(zoomTo({ zoom: 2, pan: { x: -1500, y: -700 } }, 1, natural)).toEqual({ zoom: 1, pan: { x: -540, y: -140 } })
    expect(zoomTo(start, 9, natural).zoom).toBe(4)
    expect(zoomTo(start, 0.2, natural).zoom).toBe(1)
    expect(zoomTo(start, Number.NaN, natural).zoom).toBe(1)
  })

  it('keeps wheel and button zooms between 1 and 4', () => {
    const cases: [number, number, number][] = [
      [1, 100, 1],
      [1, -100, 1.2],
      [2, 250, 1],
      [3.9, -500, 4],
      [2, 0, 2],
    ]
    for (const [z, dy, want] of cases) expect(wheelZoom(z, dy), `${z} ${dy}`).toBeCloseTo(want, 10)
    expect(stepZoom(1, -1)).toBe(1)
    expect(stepZoom(1, 1)).toBe(1.1)
    expect(stepZoom(1.2, 1)).toBe(1.3)
    expect(stepZoom(3.95, 1)).toBe(4)
  })

  it('drags by the pointer travel within the clamp', () => {
    const natural = size(1000, 600)
    const pan = { x: -270, y: -70 }
    expect(dragPan(pan, { x: 100, y: 100 }, { x: 130, y: 90 }, natural, 1)).toEqual({ x: -240, y: -80 })
    expect(dragPan(pan, { x: 100, y: 100 }, { x: 900, y: 900 }, natural, 1)).toEqual({ x: 0, y: 0 })
    expect(dragPan(pan, { x: 100, y: 100 }, { x: -900, y: -900 }, natural, 1)).toEqual({ x: -540, y: -140 })
    // A small image cannot move at all.
    expect(dragPan({ x: 0, y: 0 }, { x: 0, y: 0 }, { x: 50, y: -50 }, size(200, 200), 1)).toEqual({ x: 0, y: 0 })
  })

  it('keeps the image point under the pinch midpoint', () => {
    const natural = size(1000, 600)
    const start = { distance: 100, pan: { x: -270, y: -70 }, zoom: 1 }
    const mid = { x: 230, y: 230 }
    const v = pinchView(start, 200, mid, natural)
    expect(v).toEqual({ zoom: 2, pan: { x: -770, y: -370 } })
    // The image point under the midpoint is the same before and after.
    expect((mid.x - v.pan.x) / v.zoom).toBe((mid.x - start.pan.x) / start.zoom)
    expect((mid.y - v.pan.y) / v.zoom).toBe((mid.y - start.pan.y) / start.zoom)
    // Off-centre midpoint, zoom in by half.
    const w = pinchView(start, 150, { x: 100, y: 300 }, natural)
    expect(w.zoom).toBe(1.5)
    expect((100 - w.pan.x) / w.zoom).toBeCloseTo(370, 10)
    expect((300 - w.pan.y) / w.zoom).toBeCloseTo(370, 10)
    // The zoom stays within 1..4 and the pan is clamped.
    expect(pinchView(start, 1000, mid, natural).zoom).toBe(4)
    expect(pinchView(start, 10, mid, natural)).toEqual({ zoom: 1, pan: { x: -270, y: -70 } })
    expect(pinchView({ ...start, distance: 0 }, 50, mid, natural)).toEqual({ zoom: 1, pan: start.pan })
  })

  it('saves the circle square as drawn, transparent where it shows no image', () => {
    const cases: [string, Size, CropView, ReturnType<typeof outputRects>][] = [
      [
        'landscape at zoom 1',
        size(1000, 600),
        { zoom: 1, pan: { x: -270, y: -70 } },
        { sx: 350, sy: 150, sw: 300, sh: 300, dx: 0, dy: 0, dw: 256, dh: 256 },
      ],
      [
        'landscape at zoom 2',
        size(1000, 600),
        { zoom: 2, pan: { x: -270, y: -70 } },
        { sx: 175, sy: 75, sw: 150, sh: 150, dx: 0, dy: 0, dw: 256, dh: 256 },
      ],
      [
        '200 × 200 sits at the upper left of the square',
        size(200, 200),
        { zoom: 1, pan: { x: 0, y: 0 } },
        { sx: 80, sy: 80, sw: 120, sh: 120, dx: 0, dy: 0, dw: 102.4, dh: 102.4 },
      ],
      [
        'narrow image pinned at the left edge',
        size(300, 800),
        { zoom: 1, pan: { x: 0, y: -170 } },
        { sx: 80, sy: 250, sw: 220, sh: 300, dx: 0, dy: 0, dw: (220 * 256) / 300, dh: 256 },
      ],
      ['a 1 × 1 image leaves the square empty', size(1, 1), { zoom: 1, pan: { x: 0, y: 0 } }, null],
    ]
    for (const [name, natural, view, want] of cases) {
      const got = outputRects(natural, view)
      if (want === null) {
        expect(got, name).toBeNull()
        continue
      }
      expect(got, name).not.toBeNull()
      for (const k of Object.keys(want) as (keyof typeof want)[]) expect(got![k], `${name}: ${k}`).toBeCloseTo(want[k], 9)
    }
  })

  it('clamps a whole pan on both axes', () => {
    expect(clampPan({ x: 10, y: -1000 }, size(1000, 600))).toEqual({ x: 0, y: -140 })
  })
})
