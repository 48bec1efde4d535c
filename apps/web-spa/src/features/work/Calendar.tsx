// "/calendar": one month's events grouped by day, with a type filter, the
// next five events and the archive entry.

import { useMemo, useState } from 'react'
import { Link, useNavigate } from 'react-router'
import { eventTypeWord } from '../../utils/recordLabels'
import { categoryMeta, EVENT_PRESETS, OTHER_COLOR } from './categoryPresets'
import { CollapsibleFilters } from '../../components/CollapsibleFilters'
import { ContactBadge } from '../../components/ContactBadge'
import { PageHeader } from '../../components/PageHeader'
import { ProjectBadge } from '../../components/ProjectBadge'
import type { Event } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { useGrowingCount } from '../../hooks/useGrowingCount'
import { useFollowClock, usePageClock } from '../../hooks/useMovingNow'
import { useArchiveCounts } from '../../lib/data/archive'
import { useDeleteEvent, useMonthEvents, useUpcomingEvents } from '../../lib/data/events'
import {
  dayHeadingOfKey,
  dayKey,
  eventTimeRange,
  formatMonthDay,
  formatMonthTitle,
  formatTime,
  getMonthEnd,
  getMonthStart,
  groupByDay,
  parseInstant,
  startOfDay,
  type DayGroup,
} from '../../utils/dates'
import { errorText } from '../../utils/errors'
import './workForms.css'
import './calendar.css'

const FROM = encodeURIComponent('/calendar')

const TYPE_OPTIONS: { value: string; label: string; icon: string; color: string }[] = [
  { value: 'all', label: '全部', icon: '●', color: '#6b7280' },
  ...EVENT_PRESETS.map((p) => ({ value: p.value, label: p.value, icon: p.icon, color: p.color })),
]

/** Rows drawn with the page (more than a tall window shows), and how many more after each painted frame. */
export const FIRST_ROWS = 30
export const ROWS_PER_STEP = 40

/**
 * The first days of `days` whose rows together stay within `rows` (at
 * least the first day whole): what the list draws while the rest waits.
 */
export function daysWithin<T>(days: readonly DayGroup<T>[], rows: number): DayGroup<T>[] {
  let used = 0
  let n = 0
  while (n < days.length && (n === 0 || used + days[n].items.length <= rows)) used += days[n++].items.length
  return days.slice(0, n)
}

/** The event's time range, then " · " and the place. */
function eventTimeLine(e: Pick<Event, 'start_at' | 'end_at' | 'location'>): string {
  const start = parseInstant(e.start_at)
  let out = start ? eventTimeRange(start, parseInstant(e.end_at)) : ''
  if (e.location) out += ` · ${e.location}`
  return out
}

export default function Calendar() {
  const userId = useUserId()
  if (!userId) return <p className="loading-line">正在加载用户…</p>
  return <CalendarPage userId={userId} />
}

/** A month as one number (year × 12 + month), so months count across years. */
const monthNumber = (d: Date) => d.getFullYear() * 12 + d.getMonth()

function CalendarPage({ userId }: { userId: string }) {
  const navigate = useNavigate()
  // The calendar moves while it stays open: its month follows the clock
  // while the current one is shown, "今天" follows the day, and the
  // month and the next events are asked again at each reading.
  const clock = usePageClock()
  const now = new Date(clock.now)
  // The month turned to, as a month of the calendar (null: the current
  // one), so a month's turn leaves the shown month where it was.
  const [picked, setPicked] = useState<number | null>(null)
  const offset = picked === null ? 0 : picked - monthNumber(now)
  const setOffset = (n: number) => setPicked(n === 0 ? null : monthNumber(now) + n)
  const [type, setType] = useState('all')
  const monthStart = getMonthStart(now, offset)
  const monthEnd = getMonthEnd(now, offset)

  const month = useMonthEvents(userId, monthStart, monthEnd)
  const upcoming = useUpcomingEvents(userId, 'upcoming', 5, { refetchOnMount: 'always' })
  const counts = useArchiveCounts(userId)
  const remove = useDeleteEvent()
  useFollowClock(clock, [month, upcoming, counts], [
    startOfDay(now, 1).getTime(),
    getMonthStart(now, 1).getTime(),
    ...(upcoming.data ?? []).map((e) => parseInstant(e.start_at)?.getTime() ?? NaN),
  ])

  // The month's events are those that cover one of its days: an event
  // ending at midnight on the 1st ends in the month before, so neither the
  // header nor a type's count holds it.
  const monthAt = monthStart.getTime()
  const all = useMemo(() => {
    const rows = month.data ?? []
    const covering = new Set(groupByDay(rows, new Date(monthAt)).flatMap((d) => d.items.map((e) => e.id)))
    return rows.filter((e) => covering.has(e.id))
  }, [month.data, monthAt])
  const shown = type === 'all' ? all : all.filter((e) => eventTypeWord(e.type) === type)
  const days = groupByDay(shown, monthStart)
  // An event over several days is listed under each but counted once.
  const eventCount = new Set(days.flatMap((d) => d.items.map((e) => e.id))).size
  // A month of many events draws its first screenful at once and the rest just after.
  const rowCount = days.reduce((n, d) => n + d.items.length, 0)
  const drawnDays = daysWithin(days, useGrowingCount(rowCount, FIRST_ROWS, ROWS_PER_STEP))
  const countOf = (value: string) => (value === 'all' ? all.length : all.filter((e) => eventTypeWord(e.type) === value).length)

  const monthName = formatMonthTitle(monthStart)
  const title = offset === 0 ? `${monthName}（本月）` : monthName
  const subtitle = month.data ? `${eventCount} 个日程 · ${days.length} 天` : undefined
  const arrows = (
    <>
      <button type="button" className="btn btn--secondary btn--sm" aria-label="上个月" onClick={() => setOffset(offset - 1)}>
        ‹
      </button>
      <button type="button" className="btn btn--secondary btn--sm" aria-label="下个月" onClick={() => setOffset(offset + 1)}>
        ›
      </button>
    </>
  )
  const headerActions = (
    <>
      {arrows}
      {offset !== 0 && (
        <button type="button" className="btn btn--secondary btn--sm" onClick={() => setOffset(0)}>
          回到本月
        </button>
      )}
      <Link className="btn btn--primary" to={`/events/new?from=${FROM}`}>
        + 新建日程
      </Link>
    </>
  )

  const onDelete = (e: Event) => {
    if (window.confirm(`确定要删除「${e.title}」吗？`)) remove.mutate(e.id)
  }
  const today = dayKey(now)

  return (
    <div className="page page--wide">
      <PageHeader title={title} subtitle={subtitle} actions={headerActions} />
      <div className="split">
        <CollapsibleFilters className="work-page__side" active={type !== 'all' ? 1 : 0}>
          <section aria-label="月份">
            <div className="filter-group__title">月份</div>
            <div className="calendar-month">
              <button type="button" className="btn btn--ghost btn--sm" aria-label="上个月" onClick={() => setOffset(offset - 1)}>
                ‹
              </button>
              <span className="calendar-month__name">{monthName}</span>
              <button type="button" className="btn btn--ghost btn--sm" aria-label="下个月" onClick={() => setOffset(offset + 1)}>
                ›
              </button>
            </div>
            {offset !== 0 && (
              <button type="button" className="btn btn--ghost btn--sm" onClick={() => setOffset(0)}>
                ← 回到本月
              </button>
            )}
          </section>
          <hr className="work-page__divider" />
          <section aria-label="类型">
            <div className="filter-group__title">类型</div>
            {TYPE_OPTIONS.map((o) => (
              <button
                key={o.value}
                type="button"
                aria-pressed={type === o.value}
                className={`filter-group__item${type === o.value ? ' filter-group__item--active' : ''}`}
                onClick={() => setType(o.value)}
              >
                <span>
                  {o.value === 'all' ? <span style={{ color: o.color }}>●</span> : <span className="dot dot--6" style={{ background: o.color }} />}{' '}
                  {o.label}
                </span>
                <span className="filter-group__count">{countOf(o.value)}</span>
              </button>
            ))}
          </section>
          {upcoming.data && upcoming.data.length > 0 && (
            <>
              <hr className="work-page__divider" />
              <section aria-label="即将到来">
                <div className="filter-group__title">即将到来</div>
                {upcoming.data.map((e) => {
                  const start = parseInstant(e.start_at)
                  const isToday = start !== null && dayKey(start) === today
                  const color = EVENT_PRESETS.find((p) => p.value === eventTypeWord(e.type))?.color ?? OTHER_COLOR
                  return (
                    <Link key={e.id} className="calendar-upcoming" to={`/events/${encodeURIComponent(e.id)}?from=${FROM}`}>
                      <span className="dot dot--6" style={{ background: color }} />
                      <span className="calendar-upcoming__body">
                        <span className="calendar-upcoming__title">{e.title}</span>
                        <span className="calendar-upcoming__when" style={isToday ? { color: 'var(--warn)', fontWeight: 500 } : undefined}>
                          {start ? (isToday ? `今天 ${formatTime(start)}` : formatMonthDay(start)) : ''}
                        </span>
                      </span>
                    </Link>
                  )
                })}
              </section>
            </>
          )}
          {counts.data && counts.data.event > 0 && (
            <>
              <hr className="work-page__divider" />
              <Link className="work-page__archive" to="/archive">
                <span>📦 已归档 {counts.data.event} 项</span>
                <span>查看 →</span>
              </Link>
            </>
          )}
        </CollapsibleFilters>
        <div>
          {month.isError ? (
            <div className="error-banner">加载日程失败：{errorText(month.error)}</div>
          ) : !month.data ? (
            <p className="loading-line">加载中</p>
          ) : days.length === 0 ? (
            <div className="empty-state">
              <div className="empty-state__title">这个月没有日程</div>
              <div className="empty-state__hint">{type === 'all' ? '加一个会面、纪念日或截止。' : '切换到「全部」或选其他类型。'}</div>
              <Link className="btn btn--primary" to={`/events/new?from=${FROM}`}>
                + 创建第一个日程
              </Link>
            </div>
          ) : (
            drawnDays.map((d) => (
              <section key={d.day} className="calendar-day" aria-label={dayHeadingOfKey(d.day)}>
                <div className="calendar-day__heading">
                  <span className="calendar-day__date">{dayHeadingOfKey(d.day)}</span>
                  <span className="muted">{d.items.length} 个日程</span>
                </div>
                {d.items.map((e) => {
                  const meta = categoryMeta(eventTypeWord(e.type), EVENT_PRESETS)
                  const id = encodeURIComponent(e.id)
                  const archived = !!e.archived_at
                  return (
                    <div
                      key={e.id}
                      className={'row-card calendar-row' + (archived ? ' calendar-row--archived' : '')}
                      data-event-id={e.id}
                      title={archived ? '已归档' : undefined}
                      onClick={() => navigate(`/events/${id}?from=${FROM}`)}
                    >
                      <span className="calendar-row__icon" style={{ color: meta.color, background: `${meta.color}18` }} aria-hidden="true">
                        {meta.icon}
                      </span>
                      <div className="calendar-row__body">
                        <Link className="row-card__title calendar-row__title" to={`/events/${id}?from=${FROM}`} onClick={(ev) => ev.stopPropagation()}>
                          {archived ? <span aria-label="已归档">📦 </span> : null}
                          {e.title}
                        </Link>
                        <div className="row-card__meta calendar-row__meta">
                          <span>{eventTimeLine(e)}</span>
                          <span style={{ color: meta.color }}>
                            {meta.icon} {meta.label}
                          </span>
                          {e.contact_id && e.contact_nickname ? <ContactBadge contact={e.contact_nickname} compact /> : null}
                          {e.project_id && e.project_title ? <ProjectBadge project={e.project_title} compact /> : null}
                        </div>
                      </div>
                      <span className="row-actions" onClick={(ev) => ev.stopPropagation()}>
                        <Link className="row-actions__edit" title="编辑" aria-label="编辑" to={`/events/${id}/edit?from=${FROM}`}>
                          ✎
                        </Link>
                        <button type="button" className="row-actions__delete" title="删除" aria-label="删除" onClick={() => onDelete(e)}>
                          🗑
                        </button>
                      </span>
                    </div>
                  )
                })}
              </section>
            ))
          )}
        </div>
      </div>
    </div>
  )
}
