import { useEntityGraph } from './useEntityGraph'
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react'
import type { EntityGraphEdge, EntityGraphNode, EntityGraphResponse } from '../../lib/adapter'
import { errorText } from '../../utils/errors'
import { paintOnceThenRemove } from '../../platform/warmTextPaint'
import {
  ALL_TYPES,
  applyFilterAndCap,
  CENTER_R,
  computeLayout,
  CX,
  CY,
  cutLabel,
  H,
  isGraphType,
  nodeKey,
  TYPE_META,
  W,
  type GraphLayout,
  type NodeStyle,
  type PreparedGraph,
  type ViewBox,
} from './graph'
import './graph.css'

// The interface's accent (--accent, --accent-soft): SVG attributes take no custom properties.
const ACCENT = '#059669'
const ACCENT_SOFT = '#ecfdf5'

export interface EntityGraphProps {
  centerType: string
  centerId: string
  visibleTypes?: ReadonlySet<string>
  onNeighborOpen: (node: EntityGraphNode) => void
  onQuickCreate?: () => void
}

interface NodeProps {
  node: EntityGraphNode
  x: number
  y: number
  hovered: boolean
  focused: boolean
  style: NodeStyle
  onHover: (key: string | null) => void
  onFocusChange: (key: string | null) => void
  onOpen: (node: EntityGraphNode) => void
}

/** Enter or Space on a drawn button does what a click does. */
function pressKeys(run: () => void) {
  return (e: ReactKeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault()
      run()
    }
  }
}

// One neighbour; memoised so that a hover redraws only the two nodes involved.
// The keyboard's node wears a ring in the accent and its whole label; it is
// not moved to the top as the hovered one is (moving it would drop the focus).
const GraphNode = memo(function GraphNode({ node, x, y, hovered, focused, style, onHover, onFocusChange, onOpen }: NodeProps) {
  const meta = isGraphType(node.entity_type) ? TYPE_META[node.entity_type] : TYPE_META.note
  const key = nodeKey(node.entity_type, node.id)
  const raised = hovered || focused
  return (
    <g
      className={`entity-graph__node${hovered ? ' is-hovered' : ''}${focused ? ' is-focused' : ''}`}
      role="button"
      aria-label={`${meta.label} ${node.label}`}
      tabIndex={0}
      onMouseEnter={() => onHover(key)}
      onMouseLeave={() => onHover(null)}
      onFocus={() => onFocusChange(key)}
      onBlur={() => onFocusChange(null)}
      onClick={() => onOpen(node)}
      onKeyDown={pressKeys(() => onOpen(node))}
      style={hovered ? { filter: `drop-shadow(0 0 6px ${meta.color}55)` } : undefined}
    >
      <circle cx={x} cy={y} r={style.r + 6} fill="transparent" />
      {focused ? (
        <circle
          className="entity-graph__focus-ring"
          data-testid="graph-focus-ring"
          cx={x}
          cy={y}
          r={(hovered ? style.r + 6 : style.r) + 5}
          fill="none"
          stroke={ACCENT}
          strokeWidth={3}
        />
      ) : null}
      <circle cx={x} cy={y} r={hovered ? style.r + 6 : style.r} fill="#fff" stroke={meta.color} strokeWidth={hovered ? 3 : 2} />
      <text x={x} y={y + (hovered ? 6 : 5)} textAnchor="middle" fontSize={hovered ? style.icon + 6 : style.icon}>
        {meta.icon}
      </text>
      <text
        x={x}
        y={y + (hovered ? style.labelDy + 4 : style.labelDy)}
        textAnchor="middle"
        fontSize={hovered ? 14 : style.labelSize}
        fontWeight={raised ? 600 : undefined}
        fill={raised ? '#0f172a' : '#1e293b'}
        stroke="#fafbff"
        strokeWidth={hovered ? 4 : 3}
        paintOrder="stroke"
      >
        {cutLabel(node.label, raised ? 18 : style.labelChars)}
      </text>
    </g>
  )
})

const SVG_NS = 'http://www.w3.org/2000/svg'

/**
 * Paints once, almost invisibly and behind the page, a sample of what the
 * picture draws: the type icons and labels in the sizes and weights of the
 * nodes, the hovered node, the centre and the sector labels.  The first
 * picture of a session otherwise pays for finding and rasterising the
 * fallback fonts (colour emoji, CJK) of its SVG text, about 150 ms in the
 * software-rendered web view.  Resolves once the sample has been painted
 * and removed.
 */
export function warmGraphPaint(): Promise<void> {
  if (typeof document === 'undefined' || !document.body) return Promise.resolve()
  const svg = document.createElementNS(SVG_NS, 'svg')
  svg.setAttribute('width', '360')
  svg.setAttribute('height', '120')
  svg.setAttribute('aria-hidden', 'true')
  svg.setAttribute('class', 'entity-graph__warm')
  const metas = Object.values(TYPE_META)
  const icons = metas.map((m) => m.icon).join('')
  const labels = `${metas.map((m) => m.label).join(' ')} · 0123456789 关系图`
  // [font size, weight, text, with the label's outline]
  const rows: [number, string, string, boolean][] = [
    [18, 'normal', icons, false],
    [24, 'normal', icons, false],
    [14, 'bold', icons, false],
    [11, 'normal', labels, true],
    [14, '600', labels, true],
    [12, '600', labels, true],
  ]
  rows.forEach(([size, weight, content, outline], i) => {
    svg.appendChild(svgText({ x: 4, y: 18 + i * 18, size, content, weight, outline: outline ? 3 : undefined }))
  })
  return paintOnceThenRemove(svg)
}

/** One text of a warm-up paint, in a node label's outline when `outline` (its stroke width) is given. */
function svgText({ x, y, size, content, weight, outline, anchor }: { x: number; y: number; size: number; content: string; weight?: string | number; outline?: number; anchor?: string }) {
  const t = document.createElementNS(SVG_NS, 'text')
  t.setAttribute('x', String(x))
  t.setAttribute('y', String(y))
  if (anchor !== undefined) t.setAttribute('text-anchor', anchor)
  t.setAttribute('font-size', String(size))
  if (weight !== undefined) t.setAttribute('font-weight', String(weight))
  if (outline !== undefined) {
    t.setAttribute('stroke', '#fafbff')
    t.setAttribute('stroke-width', String(outline))
    t.setAttribute('paint-order', 'stroke')
  }
  t.textContent = content
  return t
}

/** The last graph's filtering-and-cap and layout times (ms), read by the benchmark as window.__TANDREL_GRAPH_TIMES__. */
const graphTimes = { prepareMs: 0, layoutMs: 0 }
if (typeof window !== 'undefined') (window as { __TANDREL_GRAPH_TIMES__?: typeof graphTimes }).__TANDREL_GRAPH_TIMES__ = graphTimes

/** What one answer draws with one type filter: the kept neighbours and their places. */
export interface GraphDrawing {
  prepared: PreparedGraph
  layout: GraphLayout
}

// Per answer (the cached object) and type filter: the warm-up ahead of the
// tab and the drawing itself share one filtering and one layout.
const drawings = new WeakMap<EntityGraphResponse, Map<string, GraphDrawing>>()

/** The neighbours an answer draws under a type filter and where they stand; computed once per answer and filter. */
export function graphDrawing(data: EntityGraphResponse, visible?: ReadonlySet<string>): GraphDrawing {
  const filterKey = visible ? ALL_TYPES.filter((t) => visible.has(t)).join(',') : '*'
  let byFilter = drawings.get(data)
  if (!byFilter) drawings.set(data, (byFilter = new Map()))
  const known = byFilter.get(filterKey)
  if (known) return known
  // Filtering, the cap and the layout are timed for the graph benchmark in the real web view.
  let started = performance.now()
  const prepared = applyFilterAndCap(data, visible)
  graphTimes.prepareMs = performance.now() - started
  started = performance.now()
  const layout = computeLayout(prepared.neighbors, prepared.center?.label ?? '')
  graphTimes.layoutMs = performance.now() - started
  const drawing = { prepared, layout }
  byFilter.set(filterKey, drawing)
  return drawing
}

/**
 * The card widths a picture's texts were painted at ahead, once per run:
 * the fonts, their fallbacks and the glyphs' sizes at that scale stay ready
 * for every later picture, so a later centre's page paints nothing ahead.
 */
const warmedWidths = new Set<number>()

/**
 * How the drawing sits in its card: at the card's width in its own
 * proportions (a narrow card draws it smaller, never with empty bands above
 * and below it), at most 600 high at the usual size; a drawing grown for
 * many neighbours keeps its proportions at the card's width.  The picture and its warm-up are sized by this one rule, so
 * the warm-up's texts come out at the picture's scale.
 */
function svgSizing(view: ViewBox): { viewBox: string; aspectRatio: string; maxHeight?: number } {
  const viewBox = `${view.x} ${view.y} ${view.w} ${view.h}`
  const aspectRatio = `${view.w} / ${view.h}`
  return view.w !== W || view.h !== H ? { viewBox, aspectRatio } : { viewBox, aspectRatio, maxHeight: H }
}

function sizeSvg(svg: SVGSVGElement, view: ViewBox) {
  const { viewBox, aspectRatio, maxHeight } = svgSizing(view)
  svg.setAttribute('viewBox', viewBox)
  svg.setAttribute('width', '100%')
  svg.setAttribute('preserveAspectRatio', 'xMidYMid meet')
  svg.style.aspectRatio = aspectRatio
  svg.style.height = 'auto'
  svg.style.maxHeight = maxHeight === undefined ? '' : `${maxHeight}px`
}

/**
 * Paints once, almost invisibly and behind the page, every text the
 * picture of `data` draws (icons, labels, sector labels, the centre, and a
 * sample in the hovered and focused styles), in a card `width` wide with
 * the drawing's own coordinates: SVG text is laid out and rasterised at
 * its size on the screen, so only the drawing's own scale makes the fonts,
 * fallback fonts and glyphs ready for the picture.  Cold, those cost about
 * as much as the rest of the first picture in the software-painted web
 * view.  The texts stand in one strip at the top, so that little is
 * painted.  Once per run and card width: the first picture warmed makes
 * the fonts ready for every later one.  Resolves once the sample has been
 * painted and removed.
 */
export function warmGraphPicture(data: EntityGraphResponse, visible: ReadonlySet<string> | undefined, width: number): Promise<void> {
  if (typeof document === 'undefined' || !document.body || !(width > 0)) return Promise.resolve()
  if (warmedWidths.has(width)) return Promise.resolve()
  warmedWidths.add(width)
  const { prepared, layout } = graphDrawing(data, visible)
  const { view, style } = layout
  const box = document.createElement('div')
  box.className = 'entity-graph__warm entity-graph__warm--picture'
  box.setAttribute('aria-hidden', 'true')
  box.style.width = `${width}px`
  const card = document.createElement('div')
  card.className = 'card entity-graph__card'
  const svg = document.createElementNS(SVG_NS, 'svg')
  sizeSvg(svg, view)
  // About 40 px below the drawing's top, wherever the scale puts it.
  const { maxHeight } = svgSizing(view)
  const scale = Math.min(Math.max(width - 2, 1) / view.w, maxHeight === undefined ? Infinity : maxHeight / view.h)
  const y = view.y + 40 / scale
  const add = (x: number, size: number, content: string, weight?: string | number, outline?: number) => {
    svg.appendChild(svgText({ x, y, size, content, weight, outline, anchor: 'middle' }))
  }
  const icons = Object.values(TYPE_META)
    .map((m) => m.icon)
    .join('')
  for (const node of prepared.neighbors) {
    const p = layout.positions.get(nodeKey(node.entity_type, node.id)) ?? { x: CX, y: CY }
    const meta = isGraphType(node.entity_type) ? TYPE_META[node.entity_type] : TYPE_META.note
    add(p.x, style.icon, meta.icon)
    add(p.x, style.labelSize, cutLabel(node.label, style.labelChars), undefined, 3)
  }
  // The hovered and the focused node's styles, on a sample.
  const sample = prepared.neighbors
    .slice(0, 3)
    .map((n) => cutLabel(n.label, 18))
    .join(' ')
  add(CX, style.icon + 6, icons)
  add(CX, 14, sample, 600, 4)
  add(CX, style.labelSize, sample, 600, 3)
  for (const s of layout.sectors) {
    const meta = isGraphType(s.type) ? TYPE_META[s.type] : null
    add(s.x, 12, meta ? `${meta.icon} ${meta.label} · ${s.count}` : `${s.type} · ${s.count}`, 600, 3)
  }
  add(CX, 28, icons)
  add(CX, 12, cutLabel(prepared.center?.label ?? '', 18), 600)
  add(CX, 18, '+', 'bold')
  if (prepared.neighbors.length === 0) add(CX, 13, '暂无关联')
  card.appendChild(svg)
  box.appendChild(card)
  return paintOnceThenRemove(box)
}

interface BackdropProps {
  prepared: PreparedGraph
  layout: GraphLayout
  withPlus: boolean
  onPlus: () => void
}

/**
 * What does not change with the hover: the guide circle, the edges, the
 * sector labels and the centre.  Memoised, so that a hover or a host's own
 * re-render leaves the 80 lines and the labels alone.
 */
const GraphBackdrop = memo(function GraphBackdrop({ prepared, layout, withPlus, onPlus }: BackdropProps) {
  const center = prepared.center
  const centerMeta = center && isGraphType(center.entity_type) ? TYPE_META[center.entity_type] : null
  const posOf = (type: string, id: string) => {
    if (center && center.entity_type === type && center.id === id) return { x: CX, y: CY }
    return layout.positions.get(nodeKey(type, id)) ?? { x: CX, y: CY }
  }
  const line = (e: EntityGraphEdge, i: number): ReactNode => {
    const a = posOf(e.from_type, e.from_id)
    const b = posOf(e.to_type, e.to_id)
    const color = isGraphType(e.to_type) ? TYPE_META[e.to_type].color : '#94a3b8'
    // The stroke's own opacity, not the element's: the same look without a
    // layer of its own per line, which a software-painted view pays for.
    return <line key={i} x1={a.x} y1={a.y} x2={b.x} y2={b.y} stroke={color} strokeWidth={1.5} strokeOpacity={0.5} />
  }
  return (
    <>
      <circle cx={CX} cy={CY} r={260} fill="none" stroke="#e5e7eb" strokeDasharray="2 4" strokeOpacity={0.4} />
      {prepared.edges.map(line)}
      {layout.sectors.map((s) => {
        const meta = isGraphType(s.type) ? TYPE_META[s.type] : null
        return (
          <text
            key={s.type}
            x={s.x}
            y={s.y}
            textAnchor={s.anchor}
            fontSize={12}
            fontWeight={600}
            fill="#1e293b"
            stroke="#fafbff"
            strokeWidth={3}
            paintOrder="stroke"
          >
            {meta ? `${meta.icon} ${meta.label} · ${s.count}` : `${s.type} · ${s.count}`}
          </text>
        )
      })}
      {center ? (
        <g className="entity-graph__center">
          {/* The centre in the accent: a soft fill so every type's icon shows on it. */}
          <circle cx={CX} cy={CY} r={CENTER_R} fill={ACCENT_SOFT} stroke={ACCENT} strokeWidth={2} />
          <text x={CX} y={CY + 10} textAnchor="middle" fontSize={28}>
            {centerMeta?.icon ?? ''}
          </text>
          <text x={CX} y={CY + 60} textAnchor="middle" fontSize={12} fontWeight={600} fill="#1e293b">
            {cutLabel(center.label, 18)}
          </text>
          {withPlus ? (
            <g role="button" aria-label="新建关联" className="entity-graph__plus" tabIndex={0} onClick={onPlus} onKeyDown={pressKeys(onPlus)}>
              <circle className="entity-graph__plus-ring" cx={CX + 40} cy={CY - 40} r={18} fill="none" stroke={ACCENT} strokeWidth={3} />
              <circle cx={CX + 40} cy={CY - 40} r={13} fill="#fff" stroke={ACCENT} strokeWidth={2} />
              <text x={CX + 40} y={CY - 34} textAnchor="middle" fontSize={18} fontWeight="bold" fill={ACCENT}>
                +
              </text>
            </g>
          ) : null}
        </g>
      ) : null}
      {prepared.neighbors.length === 0 ? (
        <text x={CX} y={CY + 270} textAnchor="middle" fontSize={13} fill="#94a3b8">
          暂无关联
        </text>
      ) : null}
    </>
  )
})

/** The radial picture of one entity and its direct relations. */
export const EntityGraph = memo(function EntityGraph({ centerType, centerId, visibleTypes, onNeighborOpen, onQuickCreate }: EntityGraphProps) {
  const query = useEntityGraph(centerType, centerId)
  const [hovered, setHovered] = useState<string | null>(null)
  const [focused, setFocused] = useState<string | null>(null)
  // The host's handlers are reached through a ref, so that a host passing
  // fresh functions on each render does not redraw every node.
  const handlers = useRef({ onNeighborOpen, onQuickCreate })
  useLayoutEffect(() => {
    handlers.current = { onNeighborOpen, onQuickCreate }
  })
  const onOpen = useCallback((node: EntityGraphNode) => handlers.current.onNeighborOpen(node), [])
  const onPlus = useCallback(() => handlers.current.onQuickCreate?.(), [])
  const drawing = useMemo(() => (query.data ? graphDrawing(query.data, visibleTypes) : null), [query.data, visibleTypes])
  const prepared = drawing?.prepared ?? null
  const layout = drawing?.layout ?? null
  const keyed = useMemo(() => (prepared ? prepared.neighbors.map((node, i) => ({ node, i, key: nodeKey(node.entity_type, node.id) })) : []), [prepared])
  const onHover = useCallback((key: string | null) => setHovered(key), [])
  const onFocusChange = useCallback((key: string | null) => setFocused(key), [])

  if (query.isError) {
    return (
      <div className="page">
        <div className="error-banner" role="alert">
          加载失败：{errorText(query.error)}
        </div>
      </div>
    )
  }
  if (!prepared || !layout) return <div className="loading">加载中…</div>

  const view = layout.view
  const sizing = svgSizing(view)
  // The hovered node is drawn last so that it lies on top.
  const ordered = hovered === null ? keyed : [...keyed.filter((x) => x.key !== hovered), ...keyed.filter((x) => x.key === hovered)]
  return (
    <div className="entity-graph">
      {prepared.hidden > 0 ? (
        <div className="entity-graph__capped" role="status">
          ⚠️ 还有 {prepared.hidden} 个关联未显示(共 {prepared.total} 个):
          {prepared.hiddenByType.map(([t, n]) => `${TYPE_META[t].icon} ${TYPE_META[t].label} ${n}`).join('、')}。可按类型筛选查看。
        </div>
      ) : null}
      <div className="card entity-graph__card">
        <svg
          viewBox={sizing.viewBox}
          width="100%"
          style={{ aspectRatio: sizing.aspectRatio, height: 'auto', maxHeight: sizing.maxHeight }}
          preserveAspectRatio="xMidYMid meet"
          role="group"
          aria-label="关系图"
        >
          <defs>
            <linearGradient id="entity-graph-bg" x1="0" y1="0" x2="0" y2="1">
              <stop offset="0" stopColor="#fafbff" />
              <stop offset="1" stopColor="#f3f4f8" />
            </linearGradient>
          </defs>
          <rect x={view.x} y={view.y} width={view.w} height={view.h} fill="url(#entity-graph-bg)" />
          <GraphBackdrop prepared={prepared} layout={layout} withPlus={onQuickCreate !== undefined} onPlus={onPlus} />
          {ordered.map(({ node, i, key }) => {
            const p = layout.positions.get(key)
            if (!p) return null
            return (
              <GraphNode
                key={`${key}#${i}`}
                node={node}
                x={p.x}
                y={p.y}
                hovered={hovered === key}
                focused={focused === key}
                style={layout.style}
                onHover={onHover}
                onFocusChange={onFocusChange}
                onOpen={onOpen}
              />
            )
          })}
        </svg>
      </div>
    </div>
  )
})

export default EntityGraph
