// The projects list: search, status and template filters with the
// backend's figures over every project, the archive entry, and one card per
// project, read from the backend a page at a time as the list scrolls.

import { useMemo, useState } from 'react'
import { Link, useNavigate } from 'react-router'
import { CollapsibleFilters } from '../../components/CollapsibleFilters'
import { ListFoot } from '../../components/LoadMoreButton'
import { PageHeader } from '../../components/PageHeader'
import type { Project } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { useArchiveCounts } from '../../lib/data/archive'
import { useProjectListCounts, useProjectPages, type ProjectFilters } from '../../lib/data/projects'
import { useDebouncedValue } from '../../hooks/useDebouncedValue'
import { useScrollSentinel } from '../../hooks/useInfiniteList'
import { errorText } from '../../utils/errors'
import { formatProjectDate } from './projectDates'
import { stageDotStyle, TEMPLATE_COLORS, TEMPLATE_LABELS, TEMPLATE_ORDER, templateColor, templateLabel } from './projectStageColor'
import { projectPath } from './projectPath'
import './Projects.css'

export type StatusFilter = 'all' | 'active' | 'done'

const STATUS_FILTERS: { value: StatusFilter; label: string; color: string }[] = [
  { value: 'all', label: '全部', color: '#9ca3af' },
  { value: 'active', label: '进行中', color: '#6366f1' },
  { value: 'done', label: '已完成', color: '#16a34a' },
]

/** How long the search text rests before the backend is asked. */
const SEARCH_DELAY_MS = 200

export default function ProjectsList() {
  const userId = useUserId()
  if (!userId) return <div className="loading-line">正在加载用户…</div>
  return <ProjectsListPage userId={userId} />
}

function ProjectsListPage({ userId }: { userId: string }) {
  const navigate = useNavigate()
  const [search, setSearch] = useState('')
  const [status, setStatus] = useState<StatusFilter>('all')
  const [template, setTemplate] = useState('all')
  const settled = useDebouncedValue(search.trim(), SEARCH_DELAY_MS)

  // The backend pages the list under the filters and counts over every
  // current project: a year of projects is never read or drawn whole.
  const filters: ProjectFilters = {
    search: settled === '' ? null : settled,
    template: template === 'all' ? null : template,
    status: status === 'all' ? null : status,
  }
  const list = useProjectPages(userId, filters)
  const sentinel = useScrollSentinel({
    fetchMore: () => list.fetchNextPage().then(() => undefined),
    enabled: !list.isError,
    isLoading: list.isFetching,
    hasMore: list.hasNextPage,
  })
  const figures = useProjectListCounts(userId, filters)
  const counts = useArchiveCounts(userId, { staleTime: 0 })

  const all = figures.data?.all
  const statusCounts = { all: figures.data?.all ?? 0, active: figures.data?.active ?? 0, done: figures.data?.done ?? 0 }
  const archived = counts.data?.project ?? 0
  const rows = useMemo(() => list.data?.pages.flatMap((p) => p.items) ?? [], [list.data])
  const loadingFirst = list.isPending
  const filtered = filters.search !== null || filters.template !== null || filters.status !== null

  const newButton = (
    <Link className="btn btn--primary" to="/projects/new">
      + 新建项目
    </Link>
  )

  let body
  if (list.isError && rows.length === 0) body = <p className="error-banner">加载失败：{errorText(list.error)}</p>
  else if (loadingFirst) body = <p className="loading-line">加载项目…</p>
  else if (rows.length === 0 && !filtered && all !== undefined && all === 0)
    body = (
      <div className="empty-state">
        <p className="empty-state__title">还没有项目</p>
        <p className="empty-state__hint">从一个项目模板开始，管理你的工作流</p>
        {newButton}
      </div>
    )
  else if (rows.length === 0)
    body = (
      <div className="empty-state">
        <p className="empty-state__title">没有匹配的项目</p>
        <p className="empty-state__hint">试试切换筛选条件</p>
      </div>
    )
  else
    body = (
      <>
        <ul className="project-cards" aria-label="项目">
          {rows.map((p) => (
            <li key={p.id}>
              <ProjectCard project={p} />
            </li>
          ))}
        </ul>
        {list.hasNextPage && (
          <ListFoot
            sentinel={sentinel}
            auto={!list.isError}
            loading={list.isFetchingNextPage}
            onMore={() => void list.fetchNextPage()}
            buttonClass="btn btn--secondary project-cards__more"
          />
        )}
        {list.isError && <p className="error-banner">加载失败：{errorText(list.error)}</p>}
      </>
    )

  return (
    <div className="page">
      <PageHeader
        title="项目"
        subtitle={figures.data ? `共 ${figures.data.all} 个项目 · 筛选后 ${figures.data.matching} 个` : undefined}
        actions={newButton}
      />
      <div className="split">
        <CollapsibleFilters active={(search.trim() !== '' ? 1 : 0) + (status !== 'all' ? 1 : 0) + (template !== 'all' ? 1 : 0)}>
          <input
            className="input"
            type="search"
            aria-label="搜索项目"
            placeholder="🔍 搜索项目…"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <hr className="divider" />
          <FilterGroup
            title="状态"
            items={STATUS_FILTERS.map((f) => ({ value: f.value, label: f.label, color: f.color, count: statusCounts[f.value] }))}
            chosen={status}
            onChoose={(v) => setStatus(v as StatusFilter)}
          />
          <hr className="divider" />
          <FilterGroup
            title="模板"
            items={[
              { value: 'all', label: '全部', color: '#9ca3af', count: statusCounts.all },
              ...TEMPLATE_ORDER.map((t) => ({ value: t, label: TEMPLATE_LABELS[t], color: TEMPLATE_COLORS[t], count: figures.data?.templates[t] ?? 0 })),
            ]}
            chosen={template}
            onChoose={setTemplate}
          />
          <hr className="divider" />
          <button type="button" className="archive-entry" onClick={() => navigate('/archive')}>
            <span aria-hidden="true">📦</span>
            <span>已归档</span>
            <strong>{archived}</strong>
            <span>项</span>
            <span className="archive-entry__go">查看 →</span>
          </button>
        </CollapsibleFilters>
        <section>{body}</section>
      </div>
    </div>
  )
}

interface FilterItem {
  value: string
  label: string
  color: string
  count: number
}

function FilterGroup({ title, items, chosen, onChoose }: { title: string; items: FilterItem[]; chosen: string; onChoose: (v: string) => void }) {
  return (
    <div className="filter-group" role="group" aria-label={title}>
      <div className="filter-group__title">{title}</div>
      {items.map((it) => (
        <button
          key={it.value}
          type="button"
          aria-pressed={chosen === it.value}
          className={'filter-group__item' + (chosen === it.value ? ' filter-group__item--active' : '')}
          onClick={() => onChoose(it.value)}
        >
          <span className="filter-group__label">
            <span className="dot" style={{ background: it.color }} aria-hidden="true" />
            {it.label}
          </span>
          <span className="filter-group__count">{it.count}</span>
        </button>
      ))}
    </div>
  )
}

function ProjectCard({ project: p }: { project: Project }) {
  const color = templateColor(p.template)
  const due = p.due_at ? formatProjectDate(p.due_at) : ''
  return (
    <Link className="row-card project-card" to={projectPath(p.id, '/projects')}>
      <span className="project-card__icon" style={{ background: color + '18' }} aria-hidden="true">
        📁
      </span>
      <span className="project-card__main">
        <span className="project-card__top">
          <span className="row-card__title">{p.title}</span>
          <span className="done-badge" style={{ visibility: p.completed_at ? 'visible' : 'hidden' }}>
            ✅ 已完成
          </span>
        </span>
        <span className="project-card__meta">
          <span className="template-badge" style={{ background: color + '14', color, borderColor: color + '30' }}>
            {templateLabel(p.template)}
          </span>
          <span className="project-card__stage">
            <span style={stageDotStyle(p.template, p.stage)} aria-hidden="true" />
            {p.stage}
          </span>
          <span className="row-card__meta" style={{ visibility: due ? 'visible' : 'hidden' }}>
            截止：{due}
          </span>
        </span>
      </span>
      <span className="project-card__arrow" aria-hidden="true">
        →
      </span>
    </Link>
  )
}
