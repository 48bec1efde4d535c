// The relationship graph's pure parts: drawn types, the prepared graph
// (type filter and cap), the radial layout and the stored type filter.

import type { EntityGraphEdge, EntityGraphNode, EntityGraphResponse } from '../../lib/adapter/types'
import { readStorage, writeStorage } from '../../lib/storage'

export type GraphType = 'contact' | 'project' | 'event' | 'action' | 'note' | 'interaction'

export const TYPE_META: Record<GraphType, { icon: string; color: string; label: string }> = {
  contact: { icon: '👤', color: '#2563eb', label: '联系人' },
  project: { icon: '📁', color: '#7c3aed', label: '项目' },
  event: { icon: '📅', color: '#10b981', label: '日程' },
  action: { icon: '✅', color: '#f59e0b', label: '待办' },
  note: { icon: '📝', color: '#ec4899', label: '笔记' },
  interaction: { icon: '💬', color: '#0ea5e9', label: '互动' },
}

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
  return { center, neighbors, edges, total: all.length, hidden: Math.max(0, all.length - GRAPH_NODE_CAP) }
}

export interface SectorLabel {
  type: string
  x: number
  y: number
  anchor: 'start' | 'middle' | 'end'
  count: number
}

export interface GraphLayout {
  positions: Map<string, { x: number; y: number }>
  sectors: SectorLabel[]
}

const at = (r: number, a: number) => ({ x: CX + r * Math.cos(a), y: CY + r * Math.sin(a) })

/** Radial positions of the drawn neighbours; sectors by type beyond eight. */
export function computeLayout(neighbors: EntityGraphNode[]): GraphLayout {
  const positions = new Map<string, { x: number; y: number }>()
  const sectors: SectorLabel[] = []
  const n = neighbors.length
  if (n === 0) return { positions, sectors }
  const place = (node: EntityGraphNode, p: { x: number; y: number }) => positions.set(nodeKey(node.entity_type, node.id), p)

  if (n <= 8) {
    neighbors.forEach((node, i) => {
      const a = n === 1 ? 0 : n === 2 ? (i === 0 ? Math.PI : 0) : -Math.PI / 2 + (i * 2 * Math.PI) / n
      place(node, at(FEW_RADIUS, a))
    })
    return { positions, sectors }
  }

  const groups = new Map<string, EntityGraphNode[]>()
  for (const t of TYPE_ORDER) groups.set(t, [])
  for (const node of neighbors) {
    const g = groups.get(node.entity_type)
    if (g) g.push(node)
    else groups.set(node.entity_type, [node])
  }
  let cursor = -Math.PI / 2
  for (const [type, members] of groups) {
    const m = members.length
    if (m === 0) continue
    const sweep = (m / n) * 2 * Math.PI
    const mid = cursor + sweep / 2
    place(members[0], at(R_OUTER, mid))
    const ring = members.slice(1, 7)
    const ringR = R_OUTER - RING_GAP
    if (ring.length === 1) place(ring[0], at(ringR, mid))
    else if (ring.length > 1) {
      const s = ring.length
      const spread = Math.min(((s - 1) * 100) / ringR, 0.95 * sweep)
      ring.forEach((node, j) => {
        const a = mid - spread / 2 + (spread * j) / (s - 1)
        place(node, at(j % 2 === 0 ? ringR - 40 : ringR + 40, a))
      })
    }
    members.slice(7).forEach((node, k) => {
      const d = 8 * Math.ceil((k + 1) / 2) * (k % 2 === 0 ? -1 : 1)
      place(node, at(R_INNER + 10, mid + (d * Math.PI) / 180))
    })
    const c = Math.cos(mid)
    const sn = Math.sin(mid)
    const label = at(260, mid)
    sectors.push({
      type,
      x: label.x,
      y: label.y + (sn > 0.5 ? 14 : sn < -0.5 ? -6 : 4),
      anchor: Math.abs(c) < 0.3 ? 'middle' : c > 0 ? 'start' : 'end',
      count: m,
    })
    cursor += sweep
  }
  return { positions, sectors }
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
