import { describe, expect, it } from 'vitest'
import type { EntityGraphNode, EntityGraphResponse } from '../../../src/types'
import {
  applyFilterAndCap,
  centerBox,
  computeLayout,
  cutLabel,
  filterStorageKey,
  nodeBox,
  nodeKey,
  overlaps,
  readTypeFilter,
  writeTypeFilter,
} from '../../../src/features/graph/graph'

const node = (type: string, id: string, is_center = false): EntityGraphNode =>
  ({ id, entity_type: type, label: `${type}-${id}`, is_center }) as EntityGraphNode

const graphOf = (nodes: EntityGraphNode[], edges: [string, string, string, string][] = []): EntityGraphResponse => ({
  center_type: 'contact',
  center_id: 'c0',
  depth: 1,
  nodes,
  edges: edges.map(([from_type, from_id, to_type, to_id]) => ({ from_type, from_id, to_type, to_id, relation: 'r' })) as EntityGraphResponse['edges'],
})

const polar = (p: { x: number; y: number }) => ({
  r: Math.hypot(p.x - 450, p.y - 300),
  a: Math.atan2(p.y - 300, p.x - 450),
})

describe('computeLayout', () => {
  it('places nothing for no neighbours', () => {
    expect(computeLayout([]).positions.size).toBe(0)
  })

  it.each([
    [1, [0]],
    [2, [Math.PI, 0]],
    [4, [-Math.PI / 2, 0, Math.PI / 2, Math.PI]],
  ])('%i neighbours sit on radius 200 at the given angles, without sectors', (n, angles) => {
    const nodes = Array.from({ length: n }, (_, i) => node('note', `n${i}`))
    const { positions, sectors } = computeLayout(nodes)
    expect(sectors).toEqual([])
    nodes.forEach((nd, i) => {
      const { r, a } = polar(positions.get(nodeKey('note', nd.id))!)
      expect(r).toBeCloseTo(200, 6)
      expect(Math.cos(a)).toBeCloseTo(Math.cos(angles[i]), 6)
      expect(Math.sin(a)).toBeCloseTo(Math.sin(angles[i]), 6)
    })
  })

  const LONG = ['王小明的产品发布会筹备工作会议纪要', 'Quarterly planning with the whole team', '和张总在老地方吃饭聊合作细节', '回复李经理关于报价的邮件']
  const many = (n: number) =>
    Array.from({ length: n }, (_, i) => ({
      id: `x${i}`,
      entity_type: ['interaction', 'event', 'action', 'note', 'project', 'contact'][i % 6],
      label: `${LONG[i % LONG.length]} ${i}`,
      is_center: false,
    })) as EntityGraphNode[]

  it.each([9, 16, 24, 25, 50, 80])('spreads %i neighbours with long labels so that no node or label overlaps another', (n) => {
    const nodes = many(n)
    const centre = '一个名字很长很长很长的联系人张三丰'
    const { positions, style, view, sectors } = computeLayout(nodes, centre)
    const boxes = nodes.map((nd) => {
      const p = positions.get(nodeKey(nd.entity_type, nd.id))!
      return nodeBox(p.x, p.y, nd.label, style)
    })
    const clashes: string[] = []
    boxes.forEach((b, i) => {
      if (overlaps(b, centerBox(centre))) clashes.push(`${i} × centre`)
      boxes.forEach((c, j) => {
        if (j > i && overlaps(b, c)) clashes.push(`${i} × ${j}`)
      })
      // Inside the drawing.
      expect(b.x0).toBeGreaterThanOrEqual(view.x)
      expect(b.y0).toBeGreaterThanOrEqual(view.y)
      expect(b.x1).toBeLessThanOrEqual(view.x + view.w)
      expect(b.y1).toBeLessThanOrEqual(view.y + view.h)
    })
    expect(clashes).toEqual([])
    // The drawing keeps its centre and at least its usual size.
    expect(view.x + view.w / 2).toBeCloseTo(450, 6)
    expect(view.y + view.h / 2).toBeCloseTo(300, 6)
    expect(view.w).toBeGreaterThanOrEqual(900)
    expect(view.h).toBeGreaterThanOrEqual(600)
    // Sectors in the fixed type order, "contact" last, with their counts.
    expect(sectors.map((s) => s.type)).toEqual(['interaction', 'event', 'action', 'note', 'project', 'contact'].slice(0, Math.min(6, n)))
    expect(sectors.reduce((sum, s) => sum + s.count, 0)).toBe(n)
    for (const s of sectors) expect(s.x >= view.x && s.x <= view.x + view.w && s.y >= view.y && s.y <= view.y + view.h).toBe(true)
  })

  it('draws up to 24 neighbours in the full style and more in the compact one', () => {
    expect(computeLayout(many(24)).style.r).toBe(28)
    expect(computeLayout(many(25)).style.r).toBeLessThan(28)
    expect(computeLayout(many(4)).view).toEqual({ x: 0, y: 0, w: 900, h: 600 })
  })

  it('keeps one type\'s nodes together in angle', () => {
    const nodes = [...many(30).filter((nd) => nd.entity_type !== 'note'), ...Array.from({ length: 12 }, (_, i) => node('note', `n${i}`))]
    const { positions } = computeLayout(nodes)
    const turn = (nd: EntityGraphNode) => {
      const { a } = polar(positions.get(nodeKey(nd.entity_type, nd.id))!)
      return (((a + Math.PI / 2) % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI)
    }
    const notes = nodes.filter((nd) => nd.entity_type === 'note').map(turn)
    const others = nodes.filter((nd) => nd.entity_type !== 'note').map(turn)
    const [lo, hi] = [Math.min(...notes), Math.max(...notes)]
    expect(hi - lo).toBeLessThan(Math.PI)
    expect(others.filter((a) => a > lo + 0.05 && a < hi - 0.05)).toEqual([])
  })

  it('gives a repeated neighbour the position of its last occurrence', () => {
    const a = computeLayout([node('note', 'x'), node('note', 'y'), node('note', 'x')]).positions
    const b = computeLayout([node('note', 'q'), node('note', 'y'), node('note', 'x')]).positions
    expect(a.get('note:x')).toEqual(b.get('note:x'))
  })
})

describe('applyFilterAndCap', () => {
  it('keeps the first 80 of 85 drawn neighbours, drops tags and edges to hidden nodes', () => {
    const nodes = [node('contact', 'c0', true), node('tag', 't1'), ...Array.from({ length: 85 }, (_, i) => node('note', `n${i}`))]
    const g = applyFilterAndCap(
      graphOf(nodes, [
        ['contact', 'c0', 'note', 'n0'],
        ['contact', 'c0', 'note', 'n84'],
        ['contact', 'c0', 'tag', 't1'],
        ['note', 'n1', 'note', 'n2'],
      ]),
    )
    expect(g.center?.id).toBe('c0')
    expect(g.neighbors).toHaveLength(80)
    expect(g.neighbors[79].id).toBe('n79')
    expect([g.total, g.hidden]).toEqual([85, 5])
    expect(g.edges.map((e) => e.to_id)).toEqual(['n0', 'n2'])
  })

  it('applies the type filter before the cap', () => {
    const g = applyFilterAndCap(graphOf([node('contact', 'c0', true), node('note', 'n'), node('project', 'p')]), new Set(['project']))
    expect(g.neighbors.map((n) => n.id)).toEqual(['p'])
    expect([g.total, g.hidden]).toEqual([1, 0])
  })
})

describe('cutLabel', () => {
  it.each([
    ['短', 14, '短'],
    ['一二三四五六七八九十一二三四', 14, '一二三四五六七八九十一二三四'],
    ['一二三四五六七八九十一二三四五', 14, '一二三四五六七八九十一二三…'],
  ])('%j / %i → %j', (label, n, out) => expect(cutLabel(label, n)).toBe(out))
})

describe('stored type filter', () => {
  it.each([
    [null, ['contact', 'project', 'event', 'action', 'note', 'interaction']],
    ['not json', ['contact', 'project', 'event', 'action', 'note', 'interaction']],
    ['{"a":1}', ['contact', 'project', 'event', 'action', 'note', 'interaction']],
    ['["note","tag",3,"project"]', ['note', 'project']],
    ['[]', []],
  ])('%j reads as %j', (raw, types) => {
    if (raw !== null) localStorage.setItem(filterStorageKey('contact'), raw)
    expect([...readTypeFilter('contact')].sort()).toEqual([...types].sort())
  })

  it('writes one key per centre type in type order', () => {
    writeTypeFilter('note', new Set(['project', 'contact']))
    expect(localStorage.getItem('tandrel:note-graph-filter:v1')).toBe('["contact","project"]')
    expect(localStorage.getItem('tandrel:contact-graph-filter:v1')).toBeNull()
  })
})
