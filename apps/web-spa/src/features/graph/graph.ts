// The relationship graph's pure parts: drawn types, the prepared graph
// (type filter and cap), the radial layout and the stored type filter.

import type { EntityGraphEdge, EntityGraphNode, EntityGraphResponse } from '../../types'
import { RECORD_KINDS, type RecordKind } from '../../utils/recordKinds'
import { readStorage, writeStorage } from '../../platform/storage'

export type GraphType = RecordKind

const TYPE_COLORS: Record<GraphType, string> = {
  contact: '#2563eb',
  project: '#7c3aed',
  event: '#10b981',
  action: '#f59e0b',
  note: '#ec4899',
  interaction: '#0ea5e9',
}

export const TYPE_META = Object.fromEntries(
  (Object.keys(TYPE_COLORS) as GraphType[]).map((t) => [t, { ...RECORD_KINDS[t], color: TYPE_COLORS[t] }]),
) as Record<GraphType, { icon: string; color: string; label: string }>

export const ALL_TYPES: GraphType[] = ['contact', 'project', 'event', 'action', 'note', 'interaction']
export const TYPE_ORDER: GraphType[] = ['interaction', 'event', 'action', 'note', 'project']

export const W = 900
export const H = 600
export const CX = W / 2
export const CY = H / 2
export const R_OUTER = 230
export const R_INNER = 80
export const RING_GAP = 80
export const NODE_R = 28
export const NODE_R_HOVER = 34
export const CENTER_R = 44
export const GRAPH_NODE_CAP = 80
export const FEW_RADIUS = 200

export function isGraphType(t: unknown): t is GraphType {
  return typeof t === 'string' && (ALL_TYPES as string[]).includes(t)
}

export const nodeKey = (type: string, id: string) => `${type}:${id}`

/** A label cut to n characters: the first n − 1 and "…" when longer. */
export function cutLabel(label: string, n: number): string {
  const chars = Array.from(label ?? '')
  return chars.length > n ? `${chars.slice(0, n - 1).join('')}…` : chars.join('')
}

export interface PreparedGraph {
  center: EntityGraphNode | null
  neighbors: EntityGraphNode[]
  edges: EntityGraphEdge[]
  total: number
  hidden: number
  /** The types of the neighbours past the cap, with how many of each, in the drawn types' order. */
  hiddenByType: [GraphType, number][]
}

/** How many neighbours of each drawn type a list holds, in the drawn types' order; types without any are left out. */
export function typeCounts(nodes: readonly EntityGraphNode[]): [GraphType, number][] {
  const counts = new Map<string, number>()
  for (const n of nodes) if (!n.is_center && isGraphType(n.entity_type)) counts.set(n.entity_type, (counts.get(n.entity_type) ?? 0) + 1)
  return ALL_TYPES.filter((t) => counts.has(t)).map((t) => [t, counts.get(t)!])
}

/** The centre, the first 80 neighbours of drawn (and visible) types, and the edges between them. */
export function applyFilterAndCap(graph: EntityGraphResponse, visible?: ReadonlySet<string>): PreparedGraph {
  const nodes = Array.isArray(graph?.nodes) ? graph.nodes : []
  const center = nodes.find((n) => n.is_center) ?? null
  const all = nodes.filter((n) => n !== center && !n.is_center && isGraphType(n.entity_type) && (!visible || visible.has(n.entity_type)))
  const neighbors = all.slice(0, GRAPH_NODE_CAP)
  const drawn = new Set(neighbors.map((n) => nodeKey(n.entity_type, n.id)))
  const isCenter = (type: string, id: string) => center !== null && center.entity_type === type && center.id === id
  const keep = (type: string, id: string) => isCenter(type, id) || drawn.has(nodeKey(type, id))
  const edges = (Array.isArray(graph?.edges) ? graph.edges : []).filter((e) => keep(e.from_type, e.from_id) && keep(e.to_type, e.to_id))
  return {
    center,
    neighbors,
    edges,
    total: all.length,
    hidden: Math.max(0, all.length - GRAPH_NODE_CAP),
    hiddenByType: typeCounts(all.slice(GRAPH_NODE_CAP)),
  }
}

export interface SectorLabel {
  type: string
  x: number
  y: number
  anchor: 'start' | 'middle' | 'end'
  count: number
}

/** How the neighbours are drawn: node radius, icon size, label length, size and offset below the node. */
export interface NodeStyle {
  r: number
  icon: number
  labelChars: number
  labelSize: number
  labelDy: number
}

/** The style of few neighbours; more than STANDARD_MAX are drawn smaller, with shorter labels. */
export const STANDARD_STYLE: NodeStyle = { r: NODE_R, icon: 18, labelChars: 14, labelSize: 11, labelDy: 42 }
export const COMPACT_STYLE: NodeStyle = { r: 22, icon: 15, labelChars: 8, labelSize: 10, labelDy: 35 }
const STANDARD_MAX = 24

export interface ViewBox {
  x: number
  y: number
  w: number
  h: number
}

export interface GraphLayout {
  positions: Map<string, { x: number; y: number }>
  sectors: SectorLabel[]
  style: NodeStyle
  /** The drawing's coordinates: at least W × H around the centre, larger when the neighbours need it. */
  view: ViewBox
}

const at = (r: number, a: number) => ({ x: CX + r * Math.cos(a), y: CY + r * Math.sin(a) })

/** The width a label takes in the drawing: wide (CJK, emoji) characters a full size, others about 0.6 of it. */
export function labelWidth(text: string, size: number): number {
  let w = 0
  for (const ch of Array.from(text)) w += (ch.codePointAt(0) ?? 0) > 0x2e7f ? size : size * 0.6
  return w
}

/** A node's footprint, the circle and its label below, with a small margin. */
export interface Box {
  x0: number
  y0: number
  x1: number
  y1: number
}

const MARGIN = 3

export function nodeBox(x: number, y: number, label: string, style: NodeStyle): Box {
  const half = Math.max(style.r, labelWidth(cutLabel(label, style.labelChars), style.labelSize) / 2)
  return { x0: x - half - MARGIN, y0: y - style.r - MARGIN, x1: x + half + MARGIN, y1: y + style.labelDy + 4 + MARGIN }
}

/** The centre node with its label (18 characters, 12 px, 60 below). */
export function centerBox(label: string): Box {
  const half = Math.max(CENTER_R, labelWidth(cutLabel(label, 18), 12) / 2)
  return { x0: CX - half - MARGIN, y0: CY - CENTER_R - MARGIN, x1: CX + half + MARGIN, y1: CY + 64 + MARGIN }
}

export const overlaps = (a: Box, b: Box) => a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1

/** Radial positions of the drawn neighbours; sectors by type beyond eight, spread so that no two overlap. */
export function computeLayout(neighbors: EntityGraphNode[], centerLabel = ''): GraphLayout {
  const positions = new Map<string, { x: number; y: number }>()
  const sectors: SectorLabel[] = []
  const n = neighbors.length
  const style = n > STANDARD_MAX ? COMPACT_STYLE : STANDARD_STYLE
  const view: ViewBox = { x: 0, y: 0, w: W, h: H }
  if (n === 0) return { positions, sectors, style, view }
  const place = (node: EntityGraphNode, p: { x: number; y: number }) => positions.set(nodeKey(node.entity_type, node.id), p)

  if (n <= 8) {
    neighbors.forEach((node, i) => {
      const a = n === 1 ? 0 : n === 2 ? (i === 0 ? Math.PI : 0) : -Math.PI / 2 + (i * 2 * Math.PI) / n
      place(node, at(FEW_RADIUS, a))
    })
    return { positions, sectors, style, view }
  }

  // In the fixed type order, so that each type fills one sector.
  const groups = new Map<string, EntityGraphNode[]>()
  for (const t of TYPE_ORDER) groups.set(t, [])
  for (const node of neighbors) {
    const g = groups.get(node.entity_type)
    if (g) g.push(node)
    else groups.set(node.entity_type, [node])
  }
  const ordered = [...groups.values()].flat()

  // Slots on concentric ellipses (wider than high, like the drawing), as
  // many rings as the nodes need, each ring holding as many as its length
  // allows; slots are then taken in the order of their angle, so that a
  // type's nodes stand together across the rings.
  const widest = Math.max(...ordered.map((nd) => nodeBox(0, 0, nd.label, style).x1 * 2))
  const tall = style.r + style.labelDy + 4 + 2 * MARGIN
  const stepB = tall + 6
  const stepA = widest + 6
  const b0 = 64 + style.r + 10
  const a0 = Math.max(b0 * 1.4, centerBox(centerLabel).x1 - CX + widest / 2 + 6)
  const perimeter = (a: number, b: number) => Math.PI * (3 * (a + b) - Math.sqrt((3 * a + b) * (a + 3 * b)))
  const rings: { a: number; b: number; cap: number }[] = []
  for (let k = 0, total = 0; total < n; k++) {
    const a = a0 + k * stepA
    const b = b0 + k * stepB
    const cap = Math.max(1, Math.floor(perimeter(a, b) / stepA))
    rings.push({ a, b, cap })
    total += cap
  }
  const capacity = rings.reduce((sum, r) => sum + r.cap, 0)
  const slots: { x: number; y: number; angle: number }[] = []
  let left = n
  rings.forEach((ring, k) => {
    const count = k === rings.length - 1 ? left : Math.min(ring.cap, left, Math.round((n * ring.cap) / capacity))
    left -= count
    for (let j = 0; j < count; j++) {
      // Each ring starts half a step on, so that rings do not line up.
      const angle = -Math.PI / 2 + ((j + (k % 2) * 0.5) * 2 * Math.PI) / count
      slots.push({ x: CX + ring.a * Math.cos(angle), y: CY + ring.b * Math.sin(angle), angle })
    }
  })
  const norm = (a: number) => ((a + Math.PI / 2) % (2 * Math.PI) + 2 * Math.PI) % (2 * Math.PI)
  slots.sort((p, q) => norm(p.angle) - norm(q.angle))
  const points = ordered.map((nd, i) => ({ x: slots[i].x, y: slots[i].y, label: nd.label }))

  // Pushes apart any two footprints that still overlap (and any that
  // overlaps the centre), along the axis of the smaller overlap.
  const fixed = centerBox(centerLabel)
  for (let round = 0; round < 300; round++) {
    let moved = false
    const boxes = points.map((p) => nodeBox(p.x, p.y, p.label, style))
    for (let i = 0; i < points.length; i++) {
      for (let j = -1; j < points.length; j++) {
        if (j === i) continue
        const other = j < 0 ? fixed : boxes[j]
        const mine = boxes[i]
        if (!overlaps(mine, other)) continue
        const dx = Math.min(mine.x1 - other.x0, other.x1 - mine.x0)
        const dy = Math.min(mine.y1 - other.y0, other.y1 - mine.y0)
        const share = j < 0 ? 1 : 0.5
        const ox = (mine.x0 + mine.x1) / 2 - (other.x0 + other.x1) / 2
        const oy = (mine.y0 + mine.y1) / 2 - (other.y0 + other.y1) / 2
        if (dx < dy) {
          const d = (dx + 0.5) * share * (ox >= 0 ? 1 : -1)
          points[i].x += d
          if (j >= 0) points[j].x -= d
        } else {
          const d = (dy + 0.5) * share * (oy >= 0 ? 1 : -1)
          points[i].y += d
          if (j >= 0) points[j].y -= d
        }
        boxes[i] = nodeBox(points[i].x, points[i].y, points[i].label, style)
        if (j >= 0) boxes[j] = nodeBox(points[j].x, points[j].y, points[j].label, style)
        moved = true
      }
    }
    if (!moved) break
  }
  ordered.forEach((nd, i) => place(nd, { x: points[i].x, y: points[i].y }))

  // Each sector's label stands outside its nodes, on the line through
  // their middle angle.
  const boxes = points.map((p) => nodeBox(p.x, p.y, p.label, style))
  let start = 0
  for (const [type, members] of groups) {
    const m = members.length
    if (m === 0) continue
    const mine = points.slice(start, start + m)
    start += m
    const sx = mine.reduce((sum, p) => sum + (p.x - CX), 0)
    const sy = mine.reduce((sum, p) => sum + (p.y - CY), 0)
    const mid = Math.atan2(sy, sx)
    const reach = Math.max(...mine.map((p) => Math.hypot(p.x - CX, p.y - CY)))
    const c = Math.cos(mid)
    const anchor: SectorLabel['anchor'] = Math.abs(c) < 0.3 ? 'middle' : c > 0 ? 'start' : 'end'
    let r = reach + style.r + 20
    const text = (TYPE_META as Record<string, { icon: string; label: string }>)[type]
    const width = labelWidth(text ? `${text.icon} ${text.label} · ${m}` : `${type} · ${m}`, 12)
    const labelBox = (rr: number): Box => {
      const p = at(rr, mid)
      const x0 = anchor === 'start' ? p.x : anchor === 'end' ? p.x - width : p.x - width / 2
      return { x0, y0: p.y - 9, x1: x0 + width, y1: p.y + 8 }
    }
    while (boxes.some((b) => overlaps(b, labelBox(r))) && r < 2000) r += 8
    const p = at(r, mid)
    sectors.push({ type, x: p.x, y: p.y + 4, anchor, count: m })
    boxes.push(labelBox(r))
  }

  // The drawing grows around the centre to hold every footprint.
  let hw = W / 2
  let hh = H / 2
  for (const b of boxes) {
    hw = Math.max(hw, Math.abs(b.x0 - CX) + 10, Math.abs(b.x1 - CX) + 10)
    hh = Math.max(hh, Math.abs(b.y0 - CY) + 10, Math.abs(b.y1 - CY) + 10)
  }
  return { positions, sectors, style, view: { x: CX - hw, y: CY - hh, w: 2 * hw, h: 2 * hh } }
}

export const filterStorageKey = (centerType: string) => `tandrel:${centerType}-graph-filter:v1`

/** The stored type filter of a centre type: all types when missing or unreadable. */
export function readTypeFilter(centerType: string): Set<GraphType> {
  const raw = readStorage(filterStorageKey(centerType))
  if (raw === null) return new Set(ALL_TYPES)
  try {
    const parsed: unknown = JSON.parse(raw)
    if (!Array.isArray(parsed)) return new Set(ALL_TYPES)
    return new Set(parsed.filter(isGraphType))
  } catch {
    return new Set(ALL_TYPES)
  }
}

export function writeTypeFilter(centerType: string, types: ReadonlySet<string>): void {
  writeStorage(filterStorageKey(centerType), JSON.stringify(ALL_TYPES.filter((t) => types.has(t))))
}

/** The full-page graph of an entity. */
export const graphPath = (type: string, id: string) => `/graph/${encodeURIComponent(type)}/${encodeURIComponent(id)}`

/** The detail page of an entity. */
export function entityPath(type: string, id: string): string | null {
  const base: Record<string, string> = {
    contact: '/contacts/',
    project: '/projects/',
    event: '/events/',
    action: '/actions/',
    note: '/notes/',
    interaction: '/interactions/',
  }
  return base[type] ? base[type] + encodeURIComponent(id) : null
}
