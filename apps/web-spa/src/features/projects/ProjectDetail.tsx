// One project: header with the stage stepper and the advance button, then
// the tabs overview, members, actions, events and graph, with back-links
// below every tab.

import { useMemo, useState } from 'react'
import { Link, useNavigate, useParams, useSearchParams } from 'react-router'
import { BacklinksPanel } from '../../components/BacklinksPanel'
import { GraphTab, isGraphTabActive } from '../graph'
import { DetailActions } from '../../components/DetailActions'
import { LoadMoreButton, loadingMore } from '../../components/LoadMoreButton'
import { PageHeader } from '../../components/PageHeader'
import { MembersTab } from './ProjectMembers'
import { statusText } from '../../components/StatusPicker'
import type { Action, Event, Project, ProjectContactWithContact, ProjectCounts } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { useProjectActions } from '../../lib/data/actions'
import { useProjectEvents } from '../../lib/data/events'
import {
  useDeleteProject,
  useProject,
  useProjectCounts,
  useProjectMembers,
  useProjectStages,
  useUpdateProject,
} from '../../lib/data/projects'
import { backTarget, safeReturnPath } from '../../utils/backNavigation'
import { formatDateTimeText } from '../../utils/dates'
import { eventTypeWord } from '../../utils/recordLabels'
import { errorText } from '../../utils/errors'
import { formatProjectDate, formatProjectDateTime } from './projectDates'
import { nextStage, stageColor, templateLabel } from './projectStageColor'
import { projectPath } from './projectPath'
import './Projects.css'
import '../../styles/records.css'
import { GoneElsewhere, isGone, LoadFailure } from '../../components/LoadFailure'
import { useStillHere } from '../../hooks/useStillHere'

/** Rows a tab lists at first and adds with each "加载更多". */
const PAGE = 100

type Tab = 'overview' | 'members' | 'actions' | 'events' | 'graph'

const PRIORITY_LABELS: Record<number, string> = { 0: '无', 1: '低', 2: '中', 3: '高' }

/** The confirmation of a delete: the project goes, its actions and events stay. */
export const DELETE_CONFIRM = '确定要删除这个项目吗？\n关联的待办和日程不会被删除。'

/** Events that start at most 24 hours before now, or later. */
export function comingEvents(events: readonly Event[], now: Date): Event[] {
  const from = now.getTime() - 24 * 3600 * 1000
  return events.filter((e) => {
    const t = new Date(e.start_at).getTime()
    return !Number.isNaN(t) && t >= from
  })
}

const STATUS_ORDER = [
  ['inbox', '收件箱'],
  ['open', '进行中'],
  ['waiting', '等待中'],
  ['done', '已完成'],
] as const

/** "<n> 收件箱 · <n> 进行中 …", the non-zero counts of the four statuses. */
export function actionStatusLine(actions: readonly Action[]): string {
  return statusLineOf(countLoaded(actions, []).actions)
}

/** The status line of the project's action counts. */
export function statusLineOf(counts: ProjectCounts['actions']): string {
  if (counts.total === 0) return '尚无待办'
  return STATUS_ORDER.filter(([status]) => counts[status] > 0)
    .map(([status, label]) => `${counts[status]} ${label}`)
    .join(' · ')
}

/** The project's counts over loaded rows, where the backend does not count them. */
export function countLoaded(actions: readonly Action[], events: readonly Event[]): ProjectCounts {
  const by = (status: string) => actions.filter((a) => a.status === status).length
  return {
    actions: { total: actions.length, inbox: by('inbox'), open: by('open'), waiting: by('waiting'), done: by('done') },
    events: { total: events.length, coming: comingEvents(events.filter((e) => !e.archived_at), new Date()).length },
  }
}

export default function ProjectDetail() {
  const { id = '' } = useParams()
  // A new project starts with a fresh page state (tab, picker, editors).
  return <ProjectDetailPage key={id} id={id} />
}

function ProjectDetailPage({ id }: { id: string }) {
  const deleteProject = useDeleteProject()
  const updateProject = useUpdateProject()
  const navigate = useNavigate()
  const markHere = useStillHere()
  const userId = useUserId()
  const [params, setParams] = useSearchParams()
  const from = params.get('from')
  const back = backTarget(from, '/projects')
  // The graph tab lives in the address ("tab=graph"), which the graph
  // section reads; the other tabs are page state.
  const graphWanted = isGraphTabActive(params)
  const [pageTab, setPageTab] = useState<Exclude<Tab, 'graph'>>('overview')
  const tab: Tab = graphWanted ? 'graph' : pageTab
  const setTab = (t: Tab) => {
    const next = new URLSearchParams(params)
    if (t === 'graph') next.set('tab', 'graph')
    else {
      next.delete('tab')
      setPageTab(t)
    }
    if (next.toString() !== params.toString()) setParams(next)
  }
  const [busy, setBusy] = useState<'delete' | 'advance' | null>(null)
  const [banner, setBanner] = useState<string | null>(null)

  const project = useProject(id)
  const stages = useProjectStages(project.data?.template, { enabled: !!project.data })
  const members = useProjectMembers(id)
  // The tabs list the first rows and more on demand; the counts cover every row.
  const [actionLimit, setActionLimit] = useState(PAGE)
  const [eventLimit, setEventLimit] = useState(PAGE)
  const actions = useProjectActions(userId, id, actionLimit)
  const events = useProjectEvents(userId, id, eventLimit)
  const counts = useProjectCounts(id, userId !== null)

  const eventList = useMemoEvents(events.data)

  if (project.isError && !project.data) return <LoadFailure error={project.error} kind="项目" back="/projects" backLabel="返回项目" />
  if (!project.data) return <p className="loading-line">加载中</p>
  if (isGone(project)) return <GoneElsewhere kind="项目" back={back.to} backLabel={back.label} />
  const p = project.data
  const stageList = stages.isSuccess ? stages.data : null
  const next = stageList ? nextStage(stageList, p.stage) : null

  async function remove() {
    if (!window.confirm(DELETE_CONFIRM)) return
    setBusy('delete')
    setBanner(null)
    const stillHere = markHere()
    try {
      await deleteProject(p.id)
      // A user who meanwhile opened another page stays there.
      if (stillHere()) navigate(safeReturnPath(from, '/projects'))
    } catch (e) {
      setBanner('删除失败：' + errorText(e))
      setBusy(null)
    }
  }

  async function advance() {
    if (!next) return
    setBusy('advance')
    setBanner(null)
    try {
      await updateProject({ id: p.id, stage: next })
    } catch (e) {
      setBanner('推进失败：' + errorText(e))
    } finally {
      setBusy(null)
    }
  }

  const editFrom = encodeURIComponent(safeReturnPath(from, `/projects/${p.id}`))
  const memberList = members.data ?? []
  const actionList = actions.data ?? []
  // Without the backend's counts (browser mode) the loaded rows are counted.
  const figures: ProjectCounts = counts.data ?? countLoaded(actionList, eventList)

  return (
    <div className="page">
      <PageHeader
        back={<Link to={back.to}>{back.label}</Link>}
        title={p.title}
        actions={
          <DetailActions edit={`${projectPath(p.id)}/edit?from=${editFrom}`} deleting={busy === 'delete'} onDelete={() => void remove()}>
            <Link className="btn btn--secondary" to={`/graph/project/${encodeURIComponent(p.id)}`}>
              🕸️ 关系图
            </Link>
          </DetailActions>
        }
      />
      {banner ? (
        <p className="error-banner" role="alert">
          {banner}
        </p>
      ) : null}
      <ProjectHead project={p} stages={stageList} />
      {next ? (
        <p>
          <button
            type="button"
            className={'btn btn--primary btn--sm' + (busy === 'advance' ? ' busy' : '')}
            disabled={busy === 'advance'}
            onClick={() => void advance()}
          >
            {busy === 'advance' ? '推进中…' : `推进到下一阶段：${next}`}
          </button>
        </p>
      ) : null}

      <div className="tabs" role="tablist" aria-label="项目内容">
        <TabButton tab="overview" current={tab} onChoose={setTab} label="总览" />
        <TabButton tab="members" current={tab} onChoose={setTab} label="联系人" count={memberList.length} />
        <TabButton tab="actions" current={tab} onChoose={setTab} label="待办" count={figures.actions.total} />
        <TabButton tab="events" current={tab} onChoose={setTab} label="日程" count={figures.events.total} />
        <TabButton tab="graph" current={tab} onChoose={setTab} label="🕸️ 关系图" />
      </div>

      {tab === 'overview' ? (
        <Overview members={memberList} figures={figures} onOpen={setTab} />
      ) : tab === 'members' ? (
        <MembersTab projectId={p.id} members={members} userId={userId} />
      ) : tab === 'actions' ? (
        <ActionsTab
          projectId={p.id}
          loading={actions.isPending}
          actions={actionList}
          more={Math.max(0, figures.actions.total - actionList.length)}
          fetching={loadingMore(actions)}
          onMore={() => setActionLimit((n) => n + PAGE)}
        />
      ) : tab === 'events' ? (
        <EventsTab
          projectId={p.id}
          loading={events.isPending}
          events={eventList}
          more={Math.max(0, figures.events.total - eventList.length)}
          fetching={loadingMore(events)}
          onMore={() => setEventLimit((n) => n + PAGE)}
        />
      ) : (
        <GraphTab center={{ type: 'project', id: p.id }} bare />
      )}
      <BacklinksPanel entityType="project" entityId={p.id} />
    </div>
  )
}

/** Events by start, earliest first. */
// The backend's order: newest first, past (archived) ones among them.
function useMemoEvents(events: Event[] | undefined): Event[] {
  return useMemo(() => events ?? [], [events])
}

function TabButton({ tab, current, onChoose, label, count }: { tab: Tab; current: Tab; onChoose: (t: Tab) => void; label: string; count?: number }) {
  const active = tab === current
  return (
    <button type="button" role="tab" aria-selected={active} className={'tabs__tab' + (active ? ' tabs__tab--active' : '')} onClick={() => onChoose(tab)}>
      {label}
      {count !== undefined ? <span className="tabs__count">{count}</span> : null}
    </button>
  )
}

function ProjectHead({ project: p, stages }: { project: Project; stages: string[] | null }) {
  const start = formatProjectDate(p.start_at) || '—'
  const due = p.due_at ? formatProjectDate(p.due_at) || '—' : null
  const done = p.completed_at ? formatProjectDateTime(p.completed_at) || '—' : null
  return (
    <div className="project-head">
      <div className="project-head__badges">
        <span className="plain-badge">{templateLabel(p.template)}</span>
        {p.completed_at ? <span className="done-badge">✅ 已完成</span> : null}
      </div>
      <p className="project-head__dates">
        开始：{start}
        {due !== null ? ` · 截止：${due}` : ''}
        {done !== null ? ` · 完成：${done}` : ''}
      </p>
      {stages && stages.length > 0 ? <StageStepper template={p.template} stages={stages} current={p.stage} /> : null}
    </div>
  )
}

export function StageStepper({ template, stages, current }: { template: string; stages: string[]; current: string }) {
  const at = stages.indexOf(current)
  return (
    <ol className="stepper" aria-label="阶段">
      {stages.map((s, i) => {
        const state = at < 0 || i > at ? 'later' : i < at ? 'past' : 'current'
        return (
          <li key={s} style={{ display: 'flex', alignItems: 'center' }} aria-current={state === 'current' ? 'step' : undefined}>
            {i > 0 ? <span className={'stepper__link' + (at >= 0 && i - 1 < at ? ' stepper__link--past' : '')} aria-hidden="true" /> : null}
            <span
              className={`stepper__stage stepper__stage--${state}`}
              style={state === 'current' ? { background: stageColor(template, s) } : undefined}
            >
              {s}
            </span>
          </li>
        )
      })}
    </ol>
  )
}

function Overview({ members, figures, onOpen }: { members: ProjectContactWithContact[]; figures: ProjectCounts; onOpen: (t: Tab) => void }) {
  const { coming, total: eventTotal } = figures.events
  const cards: { tab: Tab; icon: string; label: string; value: number; line: string; cta: string }[] = [
    {
      tab: 'members',
      icon: '👥',
      label: '联系人',
      value: members.length,
      line: members.length === 0 ? '项目里最重要的资产' : '已建立关系',
      cta: members.length === 0 ? '添加联系人' : '查看联系人',
    },
    { tab: 'actions', icon: '✅', label: '待办', value: figures.actions.total, line: statusLineOf(figures.actions), cta: '管理待办' },
    {
      tab: 'events',
      icon: '📅',
      label: '日程',
      value: coming,
      line: eventTotal === 0 ? '尚无日程' : `${eventTotal} 个总计 · ${coming} 个即将到来`,
      cta: '查看日程',
    },
  ]
  return (
    <div className="overview-cards">
      {cards.map((c) => (
        <button key={c.tab} type="button" className="card overview-card" onClick={() => onOpen(c.tab)} aria-label={`${c.label} ${c.value}`}>
          <span>
            <span aria-hidden="true">{c.icon}</span> {c.label}
          </span>
          <span className="overview-card__value">{c.value}</span>
          <span className="overview-card__line">{c.line}</span>
          <span className="overview-card__cta">{c.cta} →</span>
        </button>
      ))}
    </div>
  )
}

interface MoreProps {
  /** Rows not yet listed. */
  more: number
  fetching: boolean
  onMore: () => void
}

/** "加载更多" with the number of rows not yet listed. */
function MoreButton({ more, fetching, onMore }: MoreProps) {
  return more > 0 ? <LoadMoreButton remaining={more} fetching={fetching} onMore={onMore} /> : null
}

function ActionsTab({ projectId, loading, actions, ...more }: { projectId: string; loading: boolean; actions: Action[] } & MoreProps) {
  const newPath = `/actions/new?from=${encodeURIComponent(`/projects/${projectId}`)}&projectId=${encodeURIComponent(projectId)}`
  return (
    <section className="section">
      <div className="section__header">
        <h2 className="section__title">关联待办</h2>
        <Link className="btn btn--secondary btn--sm" to={newPath}>
          + 新建待办
        </Link>
      </div>
      {loading ? (
        <p className="loading-line">加载中</p>
      ) : actions.length === 0 ? (
        <div className="empty-state card">
          <span aria-hidden="true">✅</span>
          <p className="empty-state__title">还没有待办</p>
          <Link className="btn btn--primary btn--sm" to={newPath}>
            创建第一个待办
          </Link>
        </div>
      ) : (
        <ul className="item-cards" aria-label="关联待办">
          {actions.map((a) => {
            const done = a.status === 'done'
            return (
              <li key={a.id}>
                <Link className="card item-card" to={`/actions/${encodeURIComponent(a.id)}?from=${encodeURIComponent(`/projects/${projectId}`)}`}>
                  <span className={done ? 'item-card__title--done' : undefined}>{a.title}</span>
                  {a.due_at ? <span className="row-card__meta">截止：{formatDateTimeText(a.due_at)}</span> : null}
                  <span className="plain-badge">优先级：{PRIORITY_LABELS[a.priority] ?? '—'}</span>
                  <span className={'status-badge' + (done ? ' status-badge--done' : '')}>{statusText(a.status)}</span>
                </Link>
              </li>
            )
          })}
        </ul>
      )}
      {loading ? null : <MoreButton {...more} />}
    </section>
  )
}

function EventsTab({ projectId, loading, events, ...more }: { projectId: string; loading: boolean; events: Event[] } & MoreProps) {
  const newPath = `/events/new?from=${encodeURIComponent(`/projects/${projectId}`)}&projectId=${encodeURIComponent(projectId)}`
  return (
    <section className="section">
      <div className="section__header">
        <h2 className="section__title">关联日程</h2>
        <Link className="btn btn--secondary btn--sm" to={newPath}>
          + 新建日程
        </Link>
      </div>
      {loading ? (
        <p className="loading-line">加载中</p>
      ) : events.length === 0 ? (
        <div className="empty-state card">
          <span aria-hidden="true">📅</span>
          <p className="empty-state__title">还没有日程</p>
          <Link className="btn btn--primary btn--sm" to={newPath}>
            安排第一个日程
          </Link>
        </div>
      ) : (
        <ul className="item-cards" aria-label="关联日程">
          {events.map((e) => (
            <li key={e.id}>
              <Link
                className={`card item-card${e.archived_at ? ' search-row--archived' : ''}`}
                title={e.archived_at ? '已归档' : undefined}
                to={`/events/${encodeURIComponent(e.id)}?from=${encodeURIComponent(`/projects/${projectId}`)}`}
              >
                <span>{e.archived_at ? `📦 ${e.title}` : e.title}</span>
                <span className="row-card__meta">
                  {formatDateTimeText(e.start_at)}
                  {e.end_at ? ` – ${formatDateTimeText(e.end_at)}` : ''}
                  {e.location ? ` · ${e.location}` : ''}
                </span>
                {e.type ? <span className="plain-badge">{eventTypeWord(e.type)}</span> : null}
              </Link>
            </li>
          ))}
        </ul>
      )}
      {loading ? null : <MoreButton {...more} />}
    </section>
  )
}
