// "/actions/:id": one action, its completion button, and the notes that link to it.

import { useMutation } from '@tanstack/react-query'
import { Link, useNavigate, useParams, useSearchParams } from 'react-router'
import { BacklinksPanel } from '../../components/BacklinksPanel'
import { ACTION_PRESETS, categoryMeta } from './categoryPresets'
import { GraphTab } from '../graph'
import { DetailActions } from '../../components/DetailActions'
import { PageHeader } from '../../components/PageHeader'
import { priorityMeta } from './PriorityPicker'
import { statusMeta } from '../../components/StatusPicker'
import type { Action } from '../../lib/adapter'
import { useAction, useDeleteAction, useUpdateAction } from '../../lib/data/actions'
import { useProject } from '../../lib/data/projects'
import { backTarget, safeReturnPath } from '../../utils/backNavigation'
import { formatDateTimeText } from '../../utils/dates'
import { DetailCell } from './workForms'
import { GoneElsewhere, isGone, LoadFailure } from '../../components/LoadFailure'

export default function ActionDetail() {
  const { id = '' } = useParams()
  const [params] = useSearchParams()
  const action = useAction(id)
  if (action.isError && !action.data) return <LoadFailure error={action.error} kind="待办" back="/actions" backLabel="返回待办" />
  if (!action.data) return <p className="loading-line">加载中</p>
  if (isGone(action)) {
    const back = backTarget(params.get('from'), '/actions')
    return <GoneElsewhere kind="待办" back={back.to} backLabel={back.label} />
  }
  return <ActionView action={action.data} from={params.get('from')} graph={params.get('tab') === 'graph'} />
}

function ActionView({ action: a, from, graph }: { action: Action; from: string | null; graph: boolean }) {
  const updateAction = useUpdateAction()
  const deleteAction = useDeleteAction()
  const navigate = useNavigate()
  const done = a.status === 'done'
  const back = backTarget(from, '/actions')
  const editFrom = encodeURIComponent(safeReturnPath(from, `/actions/${a.id}`))
  const project = useProject(a.project_id ?? '', { enabled: Boolean(a.project_id) })

  const complete = useMutation({
    mutationFn: () => updateAction({ id: a.id, status: 'done', completed_at: new Date().toISOString() }),
  })
  // Reopened, an archived action comes back from the archive too: open and
  // archived, it would show on no board and be counted nowhere.
  const reopen = useMutation({
    mutationFn: () => updateAction({ id: a.id, status: 'open', completed_at: null, ...(a.archived_at ? { archived_at: null } : {}) }),
  })
  const remove = useMutation({
    mutationFn: () => deleteAction(a.id),
    onSuccess: () => navigate(safeReturnPath(from, '/actions')),
  })
  const onDelete = () => {
    if (window.confirm('确定要删除这个待办吗？此操作不可恢复。')) remove.mutate()
  }

  const sm = statusMeta(a.status)
  const pm = priorityMeta(a.priority)
  const cat = categoryMeta(a.category, ACTION_PRESETS)
  const subtitle = (
    <>
      {sm.label}
      {a.priority > 0 && (
        <>
          {' '}
          <span className="badge" style={pm.badge ? { background: pm.badge.bg, color: pm.badge.fg } : undefined}>
            {pm.label}
          </span>
        </>
      )}
      {a.due_at && <> · 截止 {formatDateTimeText(a.due_at)}</>}
      {a.archived_at && <> · 📦 已归档</>}
    </>
  )
  const title = (
    <>
      {done ? '✅' : '📌'}{' '}
      <span style={done ? { textDecoration: 'line-through', color: 'var(--fg-subtle)' } : undefined}>{a.title}</span>
    </>
  )
  const actions = (
    <DetailActions edit={`/actions/${encodeURIComponent(a.id)}/edit?from=${editFrom}`} deleting={remove.isPending} onDelete={onDelete} />
  )

  return (
    <div className="page">
      <PageHeader back={<Link to={back.to}>{back.label}</Link>} title={title} subtitle={subtitle} actions={actions} />
      <GraphTab center={{ type: 'action', id: a.id }} />
      {!graph && (
        <>
          <div style={{ marginBottom: 16 }}>
            {done ? (
              <button type="button" className="btn btn--secondary" disabled={reopen.isPending} onClick={() => reopen.mutate()}>
                {reopen.isPending ? '处理中…' : '↺ 重新打开'}
              </button>
            ) : (
              <button
                type="button"
                className="btn btn--success"
                disabled={complete.isPending}
                onClick={() => complete.mutate()}
              >
                {complete.isPending ? '完成中…' : '✓ 标记完成'}
              </button>
            )}
          </div>
          <section className="section card" aria-label="详情">
            <div className="section__title" style={{ marginBottom: 12 }}>
              详情
            </div>
            <div className="detail-grid">
              <DetailCell label="分类">{a.category ? `${cat.icon} ${cat.label}` : '—'}</DetailCell>
              <DetailCell label="截止时间">{a.due_at ? `📅 ${formatDateTimeText(a.due_at)}` : '—'}</DetailCell>
              <DetailCell label="关联联系人">
                {a.contact_id ? <span className="tag-chip tag-chip--active">{a.contact_nickname || '?'}</span> : '—'}
              </DetailCell>
              <DetailCell label="关联项目">
                {a.project_id && project.data ? <span className="tag-chip tag-chip--active">{project.data.title}</span> : '—'}
              </DetailCell>
              {a.completed_at && <DetailCell label="完成时间">✅ {formatDateTimeText(a.completed_at)}</DetailCell>}
              <DetailCell label="创建">
                <small className="muted">{formatDateTimeText(a.created_at)}</small>
              </DetailCell>
            </div>
          </section>
        </>
      )}
      <BacklinksPanel entityType="action" entityId={a.id} />
    </div>
  )
}
