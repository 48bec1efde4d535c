import { useQueryClient } from '@tanstack/react-query'
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { Link, useNavigate, useSearchParams } from 'react-router'
import { preloadable } from '../../components/lazyPage'
import { useAdapter, type EntityGraphNode } from '../../lib/adapter'
import { graphQueries } from '../../lib/data/graph'
import { prefetchWhenIdle } from '../../platform/idlePrefetch'
import { prefetchEntityGraph, useEntityGraph } from './useEntityGraph'
import {
  ALL_TYPES,
  typeCounts,
  entityPath,
  GRAPH_NODE_CAP,
  graphPath,
  isGraphType,
  readTypeFilter,
  TYPE_META,
  writeTypeFilter,
  type GraphType,
} from './graph'
import type { QuickKind } from './GraphQuickCreateModal'
import './graph.css'

// The drawing and the creation dialog are chunks of their own; the drawing,
// once fetched, shows at once (a plain lazy component would show its
// loading line first, and React holds that line for a few hundred ms).
const EntityGraph = preloadable(() => import('./EntityGraph'))
const GraphQuickCreateModal = lazy(() => import('./GraphQuickCreateModal'))

export interface GraphTabProps {
  center: { type: GraphType; id: string }
  creatable?: QuickKind[]
  detailLabel?: string
  graphLabel?: string
  bare?: boolean
}

/** Whether the address selects the graph tab. */
export function isGraphTabActive(params: URLSearchParams): boolean {
  return params.get('tab') === 'graph'
}

/** The neighbour's own page, on its graph tab. */
export function graphTabPath(node: { entity_type: string; id: string }): string | null {
  const page = isGraphType(node.entity_type) ? entityPath(node.entity_type, node.id) : null
  return page ? `${page}?tab=graph` : null
}

/** The "详情" / "🕸️ 关系图" tab pair with the graph section, a type filter and quick creation. */
export function GraphTab({ center, creatable = [], detailLabel = '详情', graphLabel = '🕸️ 关系图', bare = false }: GraphTabProps) {
  const [params, setParams] = useSearchParams()
  const active = isGraphTabActive(params)
  const adapter = useAdapter()
  const client = useQueryClient()
  const navigate = useNavigate()
  const [filterType] = useState(center.type)
  const [visible, setVisible] = useState<Set<GraphType>>(() => readTypeFilter(filterType))
  const [quickOpen, setQuickOpen] = useState(false)
  const graph = useEntityGraph(center.type, center.id, active)

  useEffect(() => {
    writeTypeFilter(center.type, visible)
  }, [visible, center.type])

  // While the details show, the graph and the drawing's code are fetched
  // once the page is idle, and the picture's texts are painted once at its
  // scale, so the tab opens on a drawn picture without first finding fonts.
  const tabs = useRef<HTMLDivElement>(null)
  useEffect(() => {
    if (active) return
    return prefetchWhenIdle(
      [
        () => Promise.all([EntityGraph.preload(), prefetchEntityGraph(client, adapter, center.type, center.id)]),
        async () => {
          const data = client.getQueryData(graphQueries.around(adapter, center.type, center.id).queryKey)
          // The card is as wide as the tab bar above it.
          const width = tabs.current?.getBoundingClientRect().width ?? 0
          if (!data || !(width > 0)) return
          const { warmGraphPicture } = await import('./EntityGraph')
          await warmGraphPicture(data, visible, width)
        },
      ],
      { startAfterMs: 300, quietMs: 600 },
    )
  }, [active, client, adapter, center.type, center.id, visible])

  // Every drawn type in the answer with its count (not only those among
  // the first neighbours the cap keeps), and how many neighbours there are.
  const { present, drawnCount } = useMemo(() => {
    if (!graph.data) return { present: [] as [GraphType, number][], drawnCount: 0 }
    const present = typeCounts(Array.isArray(graph.data.nodes) ? graph.data.nodes : [])
    return { present, drawnCount: present.reduce((sum, [, n]) => sum + n, 0) }
  }, [graph.data])
  const canCreate = creatable.length > 0

  const openNeighbor = useCallback(
    (node: EntityGraphNode) => {
      const to = graphTabPath(node)
      if (to) navigate(to)
    },
    [navigate],
  )
  const openQuick = useCallback(() => setQuickOpen(true), [])
  const toggle = (t: GraphType) =>
    setVisible((prev) => {
      const next = new Set(prev)
      if (next.has(t)) next.delete(t)
      else next.add(t)
      return next
    })

  return (
    <>
      {bare ? null : (
        <div className="graph-tab__tabs" role="tablist" ref={tabs}>
          <button type="button" role="tab" aria-selected={!active} className={!active ? 'is-active' : ''} onClick={() => setParams({})}>
            {detailLabel}
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={active}
            className={active ? 'is-active' : ''}
            onMouseEnter={() => void prefetchEntityGraph(client, adapter, center.type, center.id)}
            onClick={() => setParams({ tab: 'graph' })}
          >
            {graphLabel}
          </button>
        </div>
      )}
      {active ? (
        <section className="graph-tab" aria-label="关系图">
          <div className="graph-tab__filters">
            {present.length > 1 ? (
              <>
                <span>筛选类型：</span>
                <button type="button" className="btn btn--sm btn--secondary" disabled={visible.size === ALL_TYPES.length} onClick={() => setVisible(new Set(ALL_TYPES))}>
                  全选
                </button>
                <button type="button" className="btn btn--sm btn--secondary" disabled={visible.size === 0} onClick={() => setVisible(new Set())}>
                  全不选
                </button>
              </>
            ) : null}
            {present.map(([t, count]) => {
              const on = visible.has(t)
              const meta = TYPE_META[t]
              return (
                <label
                  key={t}
                  className={`graph-tab__type${on ? ' is-on' : ''}`}
                  style={on ? { borderColor: meta.color, background: `${meta.color}10` } : undefined}
                >
                  <input type="checkbox" checked={on} onChange={() => toggle(t)} />
                  {meta.icon} {meta.label} · {count}
                </label>
              )
            })}
            {canCreate ? (
              <button type="button" className="btn btn--sm btn--primary graph-tab__new" onClick={() => setQuickOpen(true)}>
                + 新建
              </button>
            ) : null}
            <Link className="btn btn--sm btn--secondary graph-tab__full" to={graphPath(center.type, center.id)}>
              ⤢ 全屏查看
            </Link>
          </div>
          <Suspense fallback={<div className="loading">加载中…</div>}>
            <EntityGraph
              centerType={center.type}
              centerId={center.id}
              visibleTypes={visible}
              onNeighborOpen={openNeighbor}
              onQuickCreate={canCreate ? openQuick : undefined}
            />
          </Suspense>
          {graph.data && canCreate && drawnCount === 0 ? (
            <div className="graph-tab__empty">
              暂无关联 — 添加第一条
              <button type="button" className="btn btn--sm btn--secondary" onClick={() => setQuickOpen(true)}>
                + 添加{kindLabel(creatable[0])}
              </button>
            </div>
          ) : null}
          <p className="graph-tab__hint">
            单击节点 = 查看该节点的关系图。{canCreate ? '点击 + 新建按钮即可在此添加关联实体。' : ''}超过 {GRAPH_NODE_CAP} 个节点的关联会被截断。
          </p>
          {quickOpen ? (
            <Suspense fallback={null}>
              <GraphQuickCreateModal center={center} creatable={creatable} onClose={() => setQuickOpen(false)} />
            </Suspense>
          ) : null}
        </section>
      ) : null}
    </>
  )
}

function kindLabel(kind: QuickKind | undefined): string {
  return kind ? TYPE_META[kind].label : ''
}

export default GraphTab
