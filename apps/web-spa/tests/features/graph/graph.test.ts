import { afterEach, describe, expect, it, vi } from 'vitest'
import type { EntityGraphNode, EntityGraphResponse } from '../../../src/lib/adapter/types'
import {
  applyFilterAndCap,
  computeLayout,
  cutLabel,
  filterStorageKey,
  nodeKey,
  readTypeFilter,
  writeTypeFilter,
} from '../../../src/features/graph/graph'
import { emit, readUsageLog, TELEMETRY_KEY } from '../../../src/lib/telemetry'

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

  it('groups nine neighbours into sectors in the fixed type order with rings and labels', () => {
    const nodes = [
      ...Array.from({ length: 6 }, (_, i) => node('contact', `c${i}`)),
      node('note', 'n0'),
      node('note', 'n1'),
      node('interaction', 'i0'),
    ]
    const { positions, sectors } = computeLayout(nodes)
    expect(sectors.map((s) => [s.type, s.count])).toEqual([
      ['interaction', 1],
      ['note', 2],
      ['contact', 6],
    ])
    // interaction: one ninth of the circle starting at the top.
    const midI = -Math.PI / 2 + Math.PI / 9
    const pi = polar(positions.get('interaction:i0')!)
    expect(pi.r).toBeCloseTo(230, 6)
    expect(pi.a).toBeCloseTo(midI, 6)
    // note: first at 230, the single second-ring node on the middle at 150.
    const midN = -Math.PI / 2 + (2 * Math.PI) / 9 + (2 * Math.PI) / 9
    expect(polar(positions.get('note:n0')!).r).toBeCloseTo(230, 6)
    expect(polar(positions.get('note:n1')!)).toMatchObject({ r: expect.closeTo(150, 6), a: expect.closeTo(midN, 6) })
    // contact: 1 outer + 5 in the second ring alternating 110/190.
    expect([1, 2, 3, 4, 5].map((i) => Math.round(polar(positions.get(`contact:c${i}`)!).r))).toEqual([110, 190, 110, 190, 110])
    const contactLabel = sectors[2]
    const midC = -Math.PI / 2 + (3 * 2 * Math.PI) / 9 + (6 / 9) * Math.PI
    expect(contactLabel.anchor).toBe(Math.abs(Math.cos(midC)) < 0.3 ? 'middle' : Math.cos(midC) > 0 ? 'start' : 'end')
  })

  it('puts the eighth and later nodes of a group on the overflow ring alternating sides', () => {
    const nodes = Array.from({ length: 10 }, (_, i) => node('project', `p${i}`))
    const { positions } = computeLayout(nodes)
    const mid = -Math.PI / 2 + Math.PI
    const deg = [7, 8, 9].map((i) => {
      const { r, a } = polar(positions.get(`project:p${i}`)!)
      expect(r).toBeCloseTo(90, 6)
      return Math.round((Math.atan2(Math.sin(a - mid), Math.cos(a - mid)) * 180) / Math.PI)
    })
    expect(deg).toEqual([-8, 8, -16])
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

describe('usage log', () => {
  afterEach(() => vi.restoreAllMocks())
  it('keeps the newest 50 events and survives an unreadable value', () => {
    vi.spyOn(console, 'debug').mockImplementation(() => undefined)
    localStorage.setItem(TELEMETRY_KEY, '{broken')
    for (let i = 0; i < 55; i++) emit('graph_node_click', { i })
    const log = readUsageLog()
    expect(log).toHaveLength(50)
    expect(log[0].payload).toEqual({ i: 5 })
    expect(log[49]).toMatchObject({ name: 'graph_node_click', payload: { i: 54 } })
    expect(log[49].ts).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
    expect(console.debug).toHaveBeenCalledWith('[telemetry] graph_node_click', { i: 54 })
  })

  it('ignores a failing write', () => {
    vi.spyOn(console, 'debug').mockImplementation(() => undefined)
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full')
    })
    expect(() => emit('graph_tab_open')).not.toThrow()
  })
})
