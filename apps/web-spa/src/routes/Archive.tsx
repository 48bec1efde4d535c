// The archive: archived actions, events and projects, with the figures of
// the last 30 days, un-archiving one row or a whole section, and the sweep.

import { useState } from 'react'
import { Link } from 'react-router'
import { LoadMoreButton, loadingMore } from '../components/LoadMoreButton'
import { PageHeader } from '../components/PageHeader'
import type { ArchiveEntity } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import {
  ARCHIVE_PAGE as PAGE,
  useArchivedList,
  useArchiveSummary,
  useArchiveSweep,
  useUnarchiveAll,
  useUnarchiveOne,
} from '../lib/data/archive'
import { errorText } from '../utils/errors'
import { archiveTime } from '../utils/recordLabels'
import '../styles/records.css'

const ENTITIES: { entity: ArchiveEntity; label: string; path: string }[] = [
  { entity: 'action', label: '待办', path: '/actions/' },
  { entity: 'event', label: '日程', path: '/events/' },
  { entity: 'project', label: '项目', path: '/projects/' },
]

export default function ArchivePage() {
  const userId = useUserId()
  if (!userId) return <div className="loading-line">正在加载用户…</div>
  return <Archive userId={userId} />
}

function Archive({ userId }: { userId: string }) {
  const unarchiveOne = useUnarchiveOne()
  const unarchiveAll = useUnarchiveAll()
  const archiveSweep = useArchiveSweep()
  const [busy, setBusy] = useState(false)
  const [sweeping, setSweeping] = useState(false)
  const [swept, setSwept] = useState<number | null>(null)
  const [banner, setBanner] = useState<string | null>(null)

  const summary = useArchiveSummary(userId)
  const [limits, setLimits] = useState<Record<ArchiveEntity, number>>({ action: PAGE, event: PAGE, project: PAGE })
  const lists = {
    action: useArchivedList(userId, 'action', limits.action),
    event: useArchivedList(userId, 'event', limits.event),
    project: useArchivedList(userId, 'project', limits.project),
  }
  const s = summary.data
  // Each kind's number of archived rows: the summary's, or what is listed while it is missing.
  const kindTotal = (entity: ArchiveEntity) =>
    s ? (entity === 'action' ? s.action_count : entity === 'event' ? s.event_count : s.project_count) : (lists[entity].data?.length ?? 0)
  const total = ENTITIES.reduce((n, e) => n + kindTotal(e.entity), 0)
  const total30d = s ? (s.action_30d ?? 0) + (s.event_30d ?? 0) + (s.project_30d ?? 0) : 0

  async function one(entity: ArchiveEntity, id: string) {
    setBusy(true)
    setBanner(null)
    try {
      await unarchiveOne(entity, id)
    } catch (e) {
      setBanner('取消归档失败：' + errorText(e))
    } finally {
      setBusy(false)
    }
  }

  async function all(entity: ArchiveEntity) {
    setBusy(true)
    setBanner(null)
    try {
      await unarchiveAll(userId, entity)
    } catch (e) {
      setBanner('取消归档失败：' + errorText(e))
    } finally {
      setBusy(false)
    }
  }

  async function sweep() {
    setSweeping(true)
    setBanner(null)
    try {
      const r = await archiveSweep(userId)
      setSwept(r.archived)
    } catch (e) {
      setBanner('归档失败：' + errorText(e))
    } finally {
      setSweeping(false)
    }
  }

  return (
    <div className="page">
      <PageHeader
        title="📦 已归档"
        subtitle={s ? `共 ${total} 项 · 最近 30 天新增 ${total30d} 项` : '加载中…'}
        actions={
          <button type="button" className="btn btn--secondary btn--sm" disabled={sweeping} onClick={() => void sweep()}>
            {sweeping ? '归档中…' : '立即归档'}
          </button>
        }
      />
      {banner ? (
        <p className="error-banner" role="alert">
          {banner}
        </p>
      ) : null}
      {swept !== null ? <p className="card success-card">✓ 已归档 {swept} 项</p> : null}
      {total === 0 ? (
        <div className="empty-state">
          <p className="empty-state__title">还没有归档内容</p>
          <p className="empty-state__hint">已完成超过 1 天的待办、已结束的日程、已收尾超过 7 天的项目会自动归档到这里。</p>
        </div>
      ) : (
        ENTITIES.map(({ entity, label, path }) => {
          const q = lists[entity]
          const rows = q.data ?? []
          const listed = Math.max(kindTotal(entity), rows.length)
          return (
            <section key={entity} className="section" aria-label={label}>
              <div className="section__header">
                <h2 className="section__title">
                  {label} · {listed}
                </h2>
                {rows.length > 0 ? (
                  <button type="button" className="btn btn--secondary btn--sm" disabled={busy} onClick={() => void all(entity)}>
                    全部取消归档
                  </button>
                ) : null}
              </div>
              {q.isPending ? (
                <p className="field__help">加载中…</p>
              ) : q.isError ? (
                <p className="error-banner">加载失败：{errorText(q.error)}</p>
              ) : rows.length === 0 ? (
                <p className="field__help">没有已归档的 {label}</p>
              ) : (
                <ul className="item-cards">
                  {rows.map((r) => (
                    <li key={r.id} className="card archive-row">
                      <Link className="archive-row__link" to={`${path}${encodeURIComponent(r.id)}?from=/archive`}>
                        <span className="archive-row__title">📦 {r.title}</span>
                        <span className="archive-row__time">归档于 {archiveTime(r.archived_at)}</span>
                      </Link>
                      <button type="button" className="btn btn--secondary btn--sm" disabled={busy} onClick={() => void one(entity, r.id)}>
                        取消归档
                      </button>
                    </li>
                  ))}
                </ul>
              )}
              {rows.length > 0 && listed > rows.length ? (
                <p className="archive-more">
                  <span className="field__help">
                    显示最近 {rows.length} 项，共 {listed} 项
                  </span>{' '}
                  <LoadMoreButton fetching={loadingMore(q)} onMore={() => setLimits((l) => ({ ...l, [entity]: l[entity] + PAGE }))} />
                </p>
              ) : null}
            </section>
          )
        })
      )}
      <section className="card rules-card">
        <h2 className="section__title">归档规则</h2>
        <ul>
          <li>待办：状态"已完成"且完成超过 1 天</li>
          <li>日程：已结束（按结束时间）</li>
          <li>项目：进入终止阶段（如"已完成 / 中标 / 丢单 / 已收尾"）且超过 7 天</li>
        </ul>
        <p>取消归档后，条目会回到原列表中（状态/阶段保留，需要时可再次手动调整）。</p>
      </section>
    </div>
  )
}
