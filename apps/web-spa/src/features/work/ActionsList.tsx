// The action list: four status groups with drag-and-drop between them,
// search and priority filters, today's progress and the archive entry.

import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  TouchSensor,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type Announcements,
  type DragEndEvent,
  type DragStartEvent,
} from '@dnd-kit/core'
import { CSS } from '@dnd-kit/utilities'
import { memo, useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react'
import { Link, useLocation, useNavigate } from 'react-router'
import { ACTION_PRESETS, categoryMeta } from './categoryPresets'
import { ContactBadge } from '../../components/ContactBadge'
import { CollapsibleFilters } from '../../components/CollapsibleFilters'
import { LoadMoreButton, loadingMore } from '../../components/LoadMoreButton'
import { PageHeader } from '../../components/PageHeader'
import { priorityMeta } from './PriorityPicker'
import { ProjectBadge } from '../../components/ProjectBadge'
import { STATUS_ORDER, statusMeta } from '../../components/StatusPicker'
import { useDebouncedValue } from '../../hooks/useDebouncedValue'
import { useGrowingCount } from '../../hooks/useGrowingCount'
import { useFollowClock, usePageClock } from '../../hooks/useMovingNow'
import {
  COLLAPSED_KEY,
  countActions,
  type ActionCounts,
  dropUpdate,
  filterActions,
  groupActions,
  groupOf,
  madeActionOf,
  parseCollapsed,
  statusGroupAt,
  toggleUpdate,
} from './actionList'
import { useAdapter, type Action, type ActionBoardCounts, type ActionGroup } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import {
  actionQueries,
  BOARD_FIRST_QUERY,
  BOARD_GROUP_PAGE,
  useAction,
  useBoardActions,
  useBoardCounts,
  useOptimisticActionChanges,
  type BoardQuery,
} from '../../lib/data/actions'
import { useArchiveCounts } from '../../lib/data/archive'
import { dueLabel, startOfDay } from '../../utils/dates'
import { parseStoredTime } from '../../utils/storedTime'
import { errorText } from '../../utils/errors'
import { readStorage, writeStorage } from '../../platform/storage'
import './workForms.css'
import './actions.css'

const PRIORITY_FILTERS: { value: 'all' | number; label: string; color: string }[] = [
  { value: 'all', label: '全部', color: '#9ca3af' },
  { value: 3, label: '高', color: '#ef4444' },
  { value: 2, label: '中', color: '#f59e0b' },
  { value: 1, label: '低', color: '#6b7280' },
  { value: 0, label: '无', color: '#d1d5db' },
]

const FROM = encodeURIComponent('/actions')

/** Rows of the board drawn with the page (more than a tall window shows); the rest follow after the first paint. */
export const FIRST_ROWS = 16

/**
 * How many rows each group draws when `rows` rows are drawn in all, the
 * groups taking them in order (a folded group has none to draw).
 */
export function rowsPerGroup(sizes: readonly number[], rows: number): number[] {
  let left = rows
  return sizes.map((n) => {
    const take = Math.min(n, left)
    left -= take
    return take
  })
}

/** Rows a group shows at first and adds with each "加载更多". */
const GROUP_PAGE = BOARD_GROUP_PAGE
const FIRST_LIMITS: Record<ActionGroup, number> = BOARD_FIRST_QUERY.limits

function titleOf(actions: readonly Action[] | undefined, id: unknown): string {
  return actions?.find((a) => a.id === id)?.title ?? '待办'
}

export default function ActionsList() {
  const userId = useUserId()
  if (!userId) return <p className="loading-line">正在加载用户…</p>
  return <ActionsListPage userId={userId} />
}

function ActionsListPage({ userId }: { userId: string }) {
  const [search, setSearch] = useState('')
  const settledSearch = useDebouncedValue(search, 200)
  const [priority, setPriority] = useState<'all' | number>('all')
  const [limits, setLimits] = useState(FIRST_LIMITS)
  // The filters ask the backend again, from each group's first rows.
  const query: BoardQuery = { priority, search: settledSearch.trim(), limits }
  const list = useBoardActions(userId, query)
  const figures = useBoardCounts(userId, priority, settledSearch)
  const counts = useArchiveCounts(userId)
  const choosePriority = (p: 'all' | number) => {
    setPriority(p)
    setLimits(FIRST_LIMITS)
  }
  const chooseSearch = (text: string) => {
    setSearch(text)
    setLimits(FIRST_LIMITS)
  }
  const [collapsed, setCollapsedState] = useState<Set<string>>(() => parseCollapsed(readStorage(COLLAPSED_KEY)))
  const [dragId, setDragId] = useState<string | null>(null)
  const [busy, setBusy] = useState<Set<string>>(new Set())

  const setCollapsed = (next: Set<string>) => {
    setCollapsedState(next)
    writeStorage(COLLAPSED_KEY, JSON.stringify([...next]))
  }
  const toggleGroup = (status: string) => {
    const next = new Set(collapsed)
    if (next.has(status)) next.delete(status)
    else next.add(status)
    setCollapsed(next)
  }
  const markBusy = (id: string, on: boolean) =>
    setBusy((prev) => {
      const next = new Set(prev)
      if (on) next.add(id)
      else next.delete(id)
      return next
    })

  // Optimistic: the row changes at once; a failure puts the list back.
  const { update, remove } = useOptimisticActionChanges(actionQueries.board(useAdapter(), userId, query).queryKey, markBusy)
  const { mutate: updateAction } = update
  const { mutate: removeAction } = remove

  const actions = list.data
  const made = useMadeAction(actions)
  const filtered = useMemo(
    () => filterActions(actions ?? [], { priority, search: settledSearch }),
    [actions, priority, settledSearch],
  )
  const groups = useMemo(() => {
    const out = groupActions(filtered)
    // A new action beyond its group's first rows is shown first in its group.
    const [alone] = made.alone ? filterActions([made.alone], { priority, search: settledSearch }) : []
    if (alone) out[groupOf(alone.status)] = [alone, ...out[groupOf(alone.status)]]
    return out
  }, [filtered, made.alone, priority, settledSearch])
  const madeGroup = made.row ? groupOf(made.row.status) : null
  useEffect(() => {
    // Its group opens if it was folded.
    if (madeGroup !== null && collapsed.has(madeGroup)) setCollapsed(new Set([...collapsed].filter((s) => s !== madeGroup)))
    // Only as the new action is first known.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [madeGroup])
  // The board moves while it stays open: at each minute's turn, and just
  // past a shown due time, it asks its rows and figures again (the figures
  // count overdue ones at the time they are asked), none while a change of
  // its own is under way; rows written elsewhere come then, a sync pass's
  // at once.  Nothing is asked while the window is hidden.
  const clock = usePageClock()
  const now = new Date(clock.now)
  const changing = busy.size > 0 || remove.isPending
  useFollowClock(
    clock,
    [{ refetch: () => (changing ? null : Promise.all([list.refetch(), figures.refetch()])) }, counts],
    [startOfDay(now, 1).getTime(), ...(actions ?? []).filter((a) => a.status !== 'done').map((a) => parseStoredTime(a.due_at))],
  )
  // A row's due label changes only with the day: the rows are drawn again
  // at midnight, not at each reading of the clock.
  const today = startOfDay(now).getTime()
  const rowDay = useMemo(() => new Date(today), [today])
  // The backend's figures over every current action; without them (browser
  // mode) the loaded rows are counted.
  const c = figures.data ? boardFigures(figures.data) : countActions(groups, now)
  const groupTotal = (s: string) => (figures.data ? figures.data.groups[s as ActionGroup].count : groups[s].length)
  // The open groups' first screenful of rows is drawn with the page, the rest just after.
  const openSizes = STATUS_ORDER.map((s) => (collapsed.has(s) ? 0 : groups[s].length))
  const openRows = openSizes.reduce((n, size) => n + size, 0)
  const drawn = rowsPerGroup(openSizes, useGrowingCount(openRows, FIRST_ROWS, GROUP_PAGE * STATUS_ORDER.length))
  const madeAt = madeGroup === null ? -1 : STATUS_ORDER.indexOf(madeGroup)
  const madeDrawn = madeAt >= 0 && groups[madeGroup!].slice(0, drawn[madeAt]).some((a) => a.id === made.id)
  const { show: showMade } = made
  useEffect(() => {
    if (madeDrawn) showMade()
  }, [madeDrawn, showMade])
  const priorityCounts = useMemo(() => {
    if (figures.data) {
      const p = figures.data.priorities
      return new Map<'all' | number, number>([['all', figures.data.all], [0, p['0']], [1, p['1']], [2, p['2']], [3, p['3']]])
    }
    const out = new Map<'all' | number, number>([['all', actions?.length ?? 0]])
    for (const a of actions ?? []) out.set(a.priority, (out.get(a.priority) ?? 0) + 1)
    return out
  }, [actions, figures.data])

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 180, tolerance: 8 } }),
    useSensor(KeyboardSensor),
  )
  const announcements: Announcements = {
    onDragStart: ({ active }) => `已拿起待办「${titleOf(actions, active.id)}」。`,
    onDragOver: ({ active, over }) =>
      over
        ? `待办「${titleOf(actions, active.id)}」在「${statusMeta(String(over.id)).label}」上方。`
        : `待办「${titleOf(actions, active.id)}」不在任何分组上方。`,
    onDragEnd: ({ active, over }) =>
      over
        ? `待办「${titleOf(actions, active.id)}」已放到「${statusMeta(String(over.id)).label}」。`
        : `待办「${titleOf(actions, active.id)}」已放下。`,
    onDragCancel: ({ active }) => `已取消拖动待办「${titleOf(actions, active.id)}」。`,
  }
  const onDragStart = (e: DragStartEvent) => setDragId(String(e.active.id))
  const onDragEnd = (e: DragEndEvent) => {
    setDragId(null)
    const a = actions?.find((x) => x.id === e.active.id)
    if (!a) return
    const input = dropUpdate(a, e.over?.id, new Date().toISOString())
    if (input) update.mutate(input)
  }
  const dragged = dragId ? actions?.find((a) => a.id === dragId) : undefined
  const onDelete = useCallback(
    (a: Action) => {
      if (window.confirm(`确定要删除「${a.title}」吗？`)) removeAction(a.id)
    },
    [removeAction],
  )
  const onToggle = useCallback((a: Action) => updateAction(toggleUpdate(a, new Date().toISOString())), [updateAction])

  if (list.isError) {
    return <div className="error-banner">加载待办失败：{errorText(list.error)}</div>
  }

  const subtitle = (
    <>
      {c.active} 个待处理 · {c.done} 个已完成
      {c.overdue > 0 && (
        <>
          {' · '}
          <span style={{ color: 'var(--danger)', fontWeight: 500 }}>{c.overdue} 已过期</span>
        </>
      )}
    </>
  )
  const newButton = (
    <Link className="btn btn--primary" to={`/actions/new?from=${FROM}`}>
      + 新建待办
    </Link>
  )
  const progressColor = c.progress >= 80 ? 'var(--success)' : c.progress >= 40 ? 'var(--warn)' : 'var(--accent)'

  return (
    <div className="page page--wide">
      <PageHeader title="待办" subtitle={actions ? subtitle : undefined} actions={newButton} />
      <div className="split">
        <CollapsibleFilters className="work-page__side" active={(search.trim() !== '' ? 1 : 0) + (priority !== 'all' ? 1 : 0)}>
          <input
            className="input"
            aria-label="搜索待办"
            placeholder="🔍 搜索待办、联系人…"
            value={search}
            onChange={(e) => chooseSearch(e.target.value)}
          />
          <hr className="work-page__divider" />
          <section aria-label="状态">
            <div className="filter-group__title">状态</div>
            <button type="button" className="filter-group__item" onClick={() => setCollapsed(new Set())}>
              <span>● 展开全部</span>
            </button>
            {STATUS_ORDER.map((s) => {
              const m = statusMeta(s)
              return (
                <button
                  key={s}
                  type="button"
                  className="filter-group__item"
                  style={{ opacity: collapsed.has(s) ? 0.55 : 1 }}
                  onClick={() => setCollapsed(new Set(STATUS_ORDER.filter((x) => x !== s)))}
                >
                  <span>
                    <span className="dot dot--6" style={{ background: m.color }} /> {m.label}
                  </span>
                  <span className="filter-group__count">{groupTotal(s)}</span>
                </button>
              )
            })}
          </section>
          <hr className="work-page__divider" />
          <section aria-label="优先级">
            <div className="filter-group__title">优先级</div>
            {PRIORITY_FILTERS.map((p) => (
              <button
                key={String(p.value)}
                type="button"
                aria-pressed={priority === p.value}
                className={`filter-group__item${priority === p.value ? ' filter-group__item--active' : ''}`}
                onClick={() => choosePriority(p.value)}
              >
                <span>
                  <span className="dot dot--6" style={{ background: p.color }} /> {p.label}
                </span>
                <span className="filter-group__count">{priorityCounts.get(p.value) ?? 0}</span>
              </button>
            ))}
          </section>
          <hr className="work-page__divider" />
          <section aria-label="今天进度" className="actions-progress">
            <div className="filter-group__title">今天进度</div>
            <div className="actions-progress__line">
              <span>已完成 {c.doneToday}</span>
              <span>{c.progress}%</span>
            </div>
            <div className="actions-progress__track">
              <div
                className="actions-progress__bar"
                role="progressbar"
                aria-label="今天进度"
                aria-valuenow={c.progress}
                aria-valuemin={0}
                aria-valuemax={100}
                style={{ width: `${c.progress}%`, background: progressColor }}
              />
            </div>
            {c.overdue > 0 && <div style={{ color: 'var(--danger)', fontSize: 12 }}>⚠ {c.overdue} 个已过期</div>}
          </section>
          <hr className="work-page__divider" />
          <Link className="work-page__archive" to="/archive">
            <span>📦 已归档 {counts.data?.action ?? 0} 项</span>
            <span>查看 →</span>
          </Link>
        </CollapsibleFilters>
        <div>
          {!actions ? (
            <p className="loading-line">加载中</p>
          ) : filtered.length === 0 ? (
            <EmptyState total={figures.data?.all ?? actions.length} searching={settledSearch.trim() !== ''} />
          ) : (
            <DndContext
              sensors={sensors}
              collisionDetection={statusGroupAt}
              onDragStart={onDragStart}
              onDragEnd={onDragEnd}
              onDragCancel={() => setDragId(null)}
              accessibility={{
                announcements,
                screenReaderInstructions: {
                  draggable: '按空格键或回车键拿起待办，用方向键移到另一个分组，再按空格键或回车键放下，按 Esc 取消。',
                },
              }}
            >
              {STATUS_ORDER.map((s, i) => (
                <ActionGroup
                  key={s}
                  status={s}
                  items={groups[s]}
                  drawn={drawn[i]}
                  total={Math.max(groupTotal(s), groups[s].length)}
                  fetching={loadingMore(list)}
                  onMore={() => setLimits((l) => ({ ...l, [s]: l[s as ActionGroup] + GROUP_PAGE }))}
                  overdue={c.groupOverdue[s]}
                  folded={collapsed.has(s)}
                  dragging={dragId !== null}
                  dragId={dragId}
                  busy={busy}
                  marked={made.marked}
                  now={rowDay}
                  onFold={() => toggleGroup(s)}
                  onToggle={onToggle}
                  onDelete={onDelete}
                />
              ))}
              <DragOverlay dropAnimation={null}>
                {dragged ? <ActionRowView action={dragged} now={rowDay} overlay /> : null}
              </DragOverlay>
            </DndContext>
          )}
        </div>
      </div>
    </div>
  )
}

/** How long a new action's row stays marked on the board. */
export const MARK_MS = 2400

/**
 * A new action saved from the board's form, as the board opens again: the
 * row comes into view, takes the focus (the form's 保存 that had it is
 * gone) and is marked for a moment; the history entry then forgets it, so
 * coming back to the board later marks nothing.  `row` is the action once
 * known; `alone` the action read by itself when it is beyond the rows the
 * board reads.
 */
function useMadeAction(actions: readonly Action[] | undefined) {
  const location = useLocation()
  const navigate = useNavigate()
  const [id] = useState(() => madeActionOf(location.state))
  useEffect(() => {
    if (id !== null) navigate({ pathname: location.pathname, search: location.search }, { replace: true, state: null })
    // Once, as the board opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])
  const listed = id === null ? undefined : actions?.find((a) => a.id === id)
  const own = useAction(id ?? '', { enabled: id !== null && actions !== undefined && listed === undefined })
  const alone = listed === undefined && own.data && !own.data.archived_at && !own.data.deleted_at ? own.data : null
  const [marked, setMarked] = useState<string | null>(null)
  const shown = useRef(false)
  /** Once its row is drawn: brings it into view, focused and marked (once). */
  const show = useCallback(() => {
    if (id === null || shown.current) return
    const row = [...document.querySelectorAll<HTMLElement>('li[data-action-id]')].find((li) => li.dataset.actionId === id)
    if (!row) return
    shown.current = true
    const still = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false
    row.scrollIntoView?.({ block: 'center', behavior: still ? 'auto' : 'smooth' })
    row.querySelector<HTMLElement>('.action-row__main')?.focus({ preventScroll: true })
    setMarked(id)
  }, [id])
  useEffect(() => {
    if (marked === null) return
    const timer = window.setTimeout(() => setMarked(null), MARK_MS)
    return () => window.clearTimeout(timer)
  }, [marked])
  return { id, row: listed ?? alone, alone, marked, show }
}

/** The header's and the panel's figures from the backend's counts. */
function boardFigures(f: ActionBoardCounts): ActionCounts {
  const g = f.groups
  const active = g.inbox.count + g.open.count + g.waiting.count
  const divisor = active + f.done_today
  return {
    active,
    done: g.done.count,
    overdue: f.overdue,
    groupOverdue: { inbox: g.inbox.overdue, open: g.open.overdue, waiting: g.waiting.overdue, done: g.done.overdue },
    doneToday: f.done_today,
    progress: divisor === 0 ? 0 : Math.round((100 * f.done_today) / divisor),
  }
}

function EmptyState({ total, searching }: { total: number; searching: boolean }) {
  const [title, hint] =
    total === 0
      ? ['还没有待办', '从一件具体的小事开始。']
      : searching
        ? ['没有匹配的待办', '换个关键词试试。']
        : ['没有匹配的待办', '试试切到「全部」优先级。']
  return (
    <div className="empty-state">
      <div className="empty-state__title">{title}</div>
      <div className="empty-state__hint">{hint}</div>
      {total === 0 && (
        <Link className="btn btn--primary" to={`/actions/new?from=${FROM}`}>
          + 新建待办
        </Link>
      )}
    </div>
  )
}

interface GroupProps {
  status: string
  items: Action[]
  /** How many of `items` are drawn for now. */
  drawn: number
  /** The group's size over every current action; more than `items` when rows are still to load. */
  total: number
  fetching: boolean
  onMore: () => void
  overdue: number
  folded: boolean
  dragging: boolean
  dragId: string | null
  busy: Set<string>
  /** The row shown marked (a new action, just after its return to the board). */
  marked: string | null
  now: Date
  onFold: () => void
  onToggle: (a: Action) => void
  onDelete: (a: Action) => void
}

function ActionGroup({ status, items, drawn, total, fetching, onMore, overdue, folded, dragging, dragId, busy, marked, now, onFold, onToggle, onDelete }: GroupProps) {
  const { setNodeRef, isOver } = useDroppable({ id: status })
  const m = statusMeta(status)
  const classes = ['section', 'actions-group']
  if (dragging) classes.push('section--droppable', 'section--drop-active')
  if (isOver) classes.push('section--drop-over')
  return (
    <section ref={setNodeRef} className={classes.join(' ')} aria-label={`${m.icon} ${m.label}`} data-status={status}>
      <button type="button" className="actions-group__heading" aria-expanded={!folded} onClick={onFold}>
        <span className={`actions-group__caret${folded ? ' actions-group__caret--folded' : ''}`} aria-hidden="true">
          ▼
        </span>
        <span style={status === 'done' ? { color: 'var(--fg-subtle)' } : undefined}>
          {m.icon} {m.label}
        </span>
        <span className="badge badge--muted">{total}</span>
        {total === 0 && <em className="muted">(空 · 可拖入)</em>}
        {overdue > 0 && <span className="badge badge--danger">{overdue} 过期</span>}
        {dragging && (
          <span className="actions-group__hint" style={{ color: m.color }}>
            松开改状态
          </span>
        )}
      </button>
      {!folded &&
        (items.length === 0 ? (
          <div className="actions-group__empty">拖到这里改状态</div>
        ) : (
          <ul className="actions-group__list">
            {(drawn < items.length ? items.slice(0, drawn) : items).map((a) => (
              <DraggableRow
                key={a.id}
                action={a}
                now={now}
                busy={busy.has(a.id)}
                marked={marked === a.id}
                hidden={dragId === a.id}
                onToggle={onToggle}
                onDelete={onDelete}
              />
            ))}
          </ul>
        ))}
      {!folded && total > items.length && (
        <LoadMoreButton className="actions-group__more" remaining={total - items.length} fetching={fetching} onMore={onMore} />
      )}
    </section>
  )
}

// A row is drawn again only when its own props change: hundreds of them
// stay as they are when a figure of the page settles.
const DraggableRow = memo(function DraggableRow({
  action,
  now,
  busy,
  marked,
  hidden,
  onToggle,
  onDelete,
}: {
  action: Action
  now: Date
  busy: boolean
  marked: boolean
  hidden: boolean
  onToggle: (a: Action) => void
  onDelete: (a: Action) => void
}) {
  const { setNodeRef, attributes, listeners, transform } = useDraggable({ id: action.id })
  // The row stays in place while its copy follows the pointer.
  const style: CSSProperties = { opacity: hidden ? 0.4 : undefined, transform: hidden ? undefined : CSS.Translate.toString(transform) }
  return (
    <li ref={setNodeRef} style={style} {...attributes} aria-roledescription="可拖动的待办" {...listeners} data-action-id={action.id}>
      <ActionRowView action={action} now={now} busy={busy} marked={marked} onToggle={onToggle} onDelete={onDelete} />
    </li>
  )
})

function ActionRowView({
  action: a,
  now,
  busy = false,
  marked = false,
  overlay = false,
  onToggle,
  onDelete,
}: {
  action: Action
  now: Date
  busy?: boolean
  marked?: boolean
  overlay?: boolean
  onToggle?: (a: Action) => void
  onDelete?: (a: Action) => void
}) {
  const done = a.status === 'done'
  const due = dueLabel(a.due_at, done, now)
  const pm = priorityMeta(a.priority)
  const cat = a.category ? categoryMeta(a.category, ACTION_PRESETS) : null
  const classes = ['row-card', 'action-row']
  if (due?.rowClass) classes.push(due.rowClass)
  if (done) classes.push('action-row--done')
  if (overlay) classes.push('action-row--overlay')
  if (marked) classes.push('action-row--new')
  const id = encodeURIComponent(a.id)
  const dueStyle: CSSProperties =
    due?.tone === 'overdue'
      ? { color: 'var(--danger)', fontWeight: 500 }
      : due?.tone === 'today'
        ? { color: 'var(--warn)', fontWeight: 500 }
        : { color: 'var(--fg-subtle)' }
  return (
    <div className={classes.join(' ')}>
      <button
        type="button"
        role="checkbox"
        aria-checked={done}
        aria-label={done ? '标记未完成' : '标记完成'}
        className={`action-row__check${done ? ' action-row__check--on' : ''}`}
        disabled={busy}
        style={busy ? { opacity: 0.6 } : undefined}
        onClick={() => onToggle?.(a)}
      >
        {done ? '✓' : ''}
      </button>
      <Link className="action-row__main" to={`/actions/${id}?from=${FROM}`} draggable={false}>
        <div className="row-card__title action-row__title">{a.title}</div>
        <div className="row-card__meta action-row__meta">
          {due && <span style={dueStyle}>{due.text}</span>}
          {cat && (
            <span style={{ color: cat.color }}>
              {cat.icon} {cat.label}
            </span>
          )}
          {a.contact_id && a.contact_nickname ? <ContactBadge contact={a.contact_nickname} compact /> : null}
          {a.project_id && a.project_title ? <ProjectBadge project={a.project_title} compact /> : null}
        </div>
      </Link>
      <span
        className="action-row__priority"
        title={`优先级：${pm.label}`}
        style={{ background: `${pm.color}14`, borderColor: `${pm.color}40`, color: pm.color }}
      >
        <span className="dot dot--6" style={{ background: pm.color }} /> {pm.label}
      </span>
      <span className="row-actions">
        <Link className="row-actions__edit" title="编辑" aria-label="编辑" to={`/actions/${id}/edit?from=${FROM}`} draggable={false}>
          ✎
        </Link>
        <button type="button" className="row-actions__delete" title="删除" aria-label="删除" onClick={() => onDelete?.(a)}>
          🗑
        </button>
      </span>
    </div>
  )
}
