import { useCallback, useState } from 'react'
import { Link, useNavigate, useParams } from 'react-router'
import { EntityGraph } from './EntityGraph'
import { LoadFailure, MissingPage } from '../../components/LoadFailure'
import { PageHeader } from '../../components/PageHeader'
import { useEntityGraph } from './useEntityGraph'
import type { EntityGraphNode } from '../../lib/adapter'
import { entityPath, graphPath, isGraphType, TYPE_META, type GraphType } from './graph'
import { errorText } from '../../utils/errors'
import './graph.css'

interface TrailEntry {
  type: GraphType
  id: string
  label: string
}

/** Where a graph whose centre is gone leads back to: the list of its kind. */
const LIST_OF: Record<GraphType, [string, string]> = {
  contact: ['/contacts', '返回联系人'],
  project: ['/projects', '返回项目'],
  event: ['/calendar', '返回日程'],
  action: ['/actions', '返回待办'],
  note: ['/notes', '返回笔记'],
  interaction: ['/today', '返回今日'],
}

/** The backend's answer for a centre that is not there (deleted, or an old link). */
const isMissingCenter = (err: unknown) => / not found or not owned by user$/.test(errorText(err, ''))


function SupportedGraphView({ type, id }: { type: GraphType; id: string }) {
  const navigate = useNavigate()
  const graph = useEntityGraph(type, id)
  const [trail, setTrail] = useState<TrailEntry[]>([])
  const [lastSeen, setLastSeen] = useState<string | null>(null)
  const center = graph.data?.nodes?.find((n) => n.is_center) ?? null
  const meta = TYPE_META[type]

  // A new centre joins the trail while this render runs (state derived from
  // the answer), so the picture is committed once, trail included.
  const seenKey = graph.data && graph.data.center_type === type && graph.data.center_id === id ? `${type}:${id}` : null
  if (seenKey !== null && seenKey !== lastSeen) {
    setLastSeen(seenKey)
    const label = center?.label ?? id
    const last = trail[trail.length - 1]
    if (!(last && last.type === type && last.id === id)) setTrail([...trail, { type, id, label }])
  }

  const openNeighbor = useCallback(
    (node: EntityGraphNode) => {
      navigate(graphPath(node.entity_type, node.id))
    },
    [navigate],
  )
  if (graph.isError && !graph.data) {
    const [list, listLabel] = LIST_OF[type]
    return <LoadFailure error={graph.error} kind={meta.label} back={list} backLabel={listLabel} missing={isMissingCenter(graph.error)} />
  }
  const back = entityPath(type, id)
  const subtitle = graph.data ? (
    <>
      {graph.data.nodes.length} 个节点 · {graph.data.edges.length} 条边
      {center && back ? (
        <>
          {' · '}
          <Link to={back}>← 返回 {meta.label}详情</Link>
        </>
      ) : null}
    </>
  ) : undefined

  return (
    <div className="page graph-view">
      <PageHeader title={`🕸️ ${center?.label ?? '(加载中)'} · ${meta.label}关系图`} subtitle={subtitle} />
      {trail.length >= 2 ? (
        <nav className="graph-view__trail" aria-label="路径">
          <span>路径：</span>
          {trail.map((e, i) => (
            <span key={`${e.type}:${e.id}:${i}`}>
              {i > 0 ? <span className="graph-view__sep"> › </span> : null}
              <button
                type="button"
                className="graph-view__crumb"
                onClick={() => {
                  setTrail((t) => t.slice(0, i + 1))
                  navigate(graphPath(e.type, e.id))
                }}
              >
                {TYPE_META[e.type].icon} {e.label}
              </button>
            </span>
          ))}
          <button type="button" className="graph-view__clear" onClick={() => setTrail([])}>
            清空
          </button>
        </nav>
      ) : null}
      <EntityGraph centerType={type} centerId={id} onNeighborOpen={openNeighbor} />
      <div className="card graph-view__tip">
        <strong>提示：</strong>单击节点 = 打开该节点的关系图；顶部面包屑可跳回任意层级。
      </div>
    </div>
  )
}

/** "/graph/:entityType/:entityId": a full-page graph with a trail of visited centres. */
export default function GraphView() {
  const { entityType = '', entityId = '' } = useParams()
  // An address naming no kind of record the graph knows is a page that is not there.
  if (!isGraphType(entityType)) return <MissingPage />
  return <SupportedGraphView type={entityType} id={entityId} />
}
