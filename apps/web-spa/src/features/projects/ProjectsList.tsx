// The projects list: search, status and template filters with counts over
// everything loaded, the archive entry, and one card per project.

import { useMemo, useState } from 'react'
import { Link, useNavigate } from 'react-router'
import { CollapsibleFilters } from '../../components/CollapsibleFilters'
import { PageHeader } from '../../components/PageHeader'
import type { Project } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { useArchiveCounts } from '../../lib/data/archive'
import { useActiveProjects } from '../../lib/data/projects'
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

/** The projects the filters keep, in the backend's order. */
export function filterProjects(projects: readonly Project[], status: StatusFilter, template: string, search: string): Project[] {
  const q = search.trim().toLowerCase()
  return projects.filter((p) => {
    if (template !== 'all' && p.template !== template) return false
    if (status === 'done' && !p.completed_at) return false
    if (status === 'active' && p.completed_at) return false
    if (q && !p.title.toLowerCase().includes(q) && !p.stage.toLowerCase().includes(q)) return false
    return true
  })
}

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

  // Every current project: the list, its total and the filter counts cover them all.
  const projects = useActiveProjects(userId)
  const counts = useArchiveCounts(userId, { staleTime: 0 })

  const all = projects.data ?? []
  const shown = useMemo(() => filterProjects(all, status, template, search), [all, status, template, search])
  const statusCounts = useMemo(
    () => ({ all: all.length, active: all.filter((p) => !p.completed_at).length, done: all.filter((p) => p.completed_at).length }),
    [all],
  )
  const templateCounts = useMemo(() => {
    const m = new Map<string, number>()
    for (const p of all) m.set(p.template, (m.get(p.template) ?? 0) + 1)
    return m
  }, [all])
  const archived = counts.data?.project ?? 0

  const newButton = (
    <Link className="btn btn--primary" to="/projects/new">
      + 新建项目
    </Link>
  )

  let body
  if (projects.isError) body = <p className="error-banner">加载失败: {errorText(projects.error)}</p>
  else if (projects.isPending) body = <p className="loading-line">加载项目…</p>
  else if (all.length === 0)
    body = (
      <div className="empty-state">
        <p className="empty-state__title">还没有项目</p>
        <p className="empty-state__hint">从一个项目模板开始，管理你的工作流</p>
        {newButton}
      </div>
    )
  else if (shown.length === 0)
    body = (
      <div className="empty-state">
        <p className="empty-state__title">没有匹配的项目</p>
        <p className="empty-state__hint">试试切换筛选条件</p>
      </div>
    )
  else
    body = (
      <ul className="project-cards" aria-label="项目">
        {shown.map((p) => (
          <li key={p.id}>
            <ProjectCard project={p} />
          </li>
        ))}
      </ul>
    )

  return (
    <div className="page">
      <PageHeader
        title="项目"
        subtitle={projects.data ? `共 ${all.length} 个项目 · 筛选后 ${shown.length} 个` : undefined}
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
              { value: 'all', label: '全部', color: '#9ca3af', count: all.length },
              ...TEMPLATE_ORDER.map((t) => ({ value: t, label: TEMPLATE_LABELS[t], color: TEMPLATE_COLORS[t], count: templateCounts.get(t) ?? 0 })),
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
            截止: {due}
          </span>
        </span>
      </span>
      <span className="project-card__arrow" aria-hidden="true">
        →
      </span>
    </Link>
  )
}
