// The start page: what and whom to attend to today.

import type { MouseEvent, ReactNode } from 'react'
import { Link } from 'react-router'
import { ContactBadge } from '../components/ContactBadge'
import { useFollowClock, usePageClock } from '../hooks/useMovingNow'
import { ChannelChip, InteractionSourceTag } from '../components/InteractionSourceTag'
import { NoteListItem } from '../components/NoteListItem'
import { ProjectBadge } from '../components/ProjectBadge'
import { ReminderCountdown } from '../components/ReminderCountdown'
import type { Action } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { useDueActions, useUpdateAction } from '../lib/data/actions'
import { useKeepInTouchDue } from '../lib/data/contacts'
import { useEventsUntil } from '../lib/data/events'
import { useRecentInteractions } from '../lib/data/interactions'
import { useRecentNotes } from '../lib/data/notes'
import { useProjectListCounts } from '../lib/data/projects'
import { errorText } from '../utils/errors'
import { RECORD_KINDS, type RecordKind } from '../utils/recordKinds'
import { parseStoredTime } from '../utils/storedTime'
import {
  dueLabel,
  eventDayLabel,
  longDate,
  monthDay,
  recentInteractions,
  sinceLabel,
  timeBase,
  upcomingEvents,
  type TimeBase,
} from '../utils/today'
import { isOverdue, SUGGEST_WITHIN_MS } from '../utils/dueRules'
import './TodayPage.css'
import { clipText } from '../utils/clipText'

const enc = encodeURIComponent
const FROM = '?from=/today'

export default function TodayPage() {
  const userId = useUserId()
  if (!userId) return <div className="loading-line">正在加载用户…</div>
  return <Today userId={userId} />
}

function Today({ userId }: { userId: string }) {
  const updateAction = useUpdateAction()
  // The page moves with time while it stays open: when the next shown due
  // or start time passes, and at least every minute while visible, it reads
  // the clock again and asks its figures again.  The queries that depend on
  // the day carry the window in their keys, so a new day asks anew.
  const clock = usePageClock()
  const base = timeBase(clock.now)
  const actions = useDueActions(userId, base.windowEnd)
  const events = useEventsUntil(userId, base.windowEnd)
  const interactions = useRecentInteractions(userId)
  // The projects counter asks the backend how many are in progress; it loads no project.
  const projects = useProjectListCounts(userId, {})
  const contacts = useKeepInTouchDue(userId, base.baseDay, SUGGEST_WITHIN_MS)
  const notes = useRecentNotes(userId)
  useFollowClock(clock, [actions, events, interactions, projects, contacts, notes], [
    base.windowEnd,
    ...(actions.data?.items ?? []).map((a) => parseStoredTime(a.due_at)),
    ...(events.data ?? []).map((e) => parseStoredTime(e.start_at)),
  ])

  const failed = [actions, events, interactions, contacts].find((q) => q.isError)
  if (failed) {
    return (
      <div className="page">
        <div className="error-banner" role="alert">
          加载失败：{errorText(failed.error)}
        </div>
      </div>
    )
  }

  const due = actions.data?.items ?? []
  const dueTotal = actions.data?.total ?? 0
  const overdue = actions.data?.overdue ?? 0
  const upcoming = upcomingEvents(events.data ?? [], base)
  const recent = recentInteractions(interactions.data ?? [], base)
  const activeProjects = projects.data?.active ?? 0
  const suggested = contacts.data?.items ?? []
  const latestNotes = (notes.data?.items ?? []).slice(0, 5)
  const mainLoading = actions.isPending || events.isPending || interactions.isPending

  const markDone = async (e: MouseEvent, a: Action) => {
    e.preventDefault()
    e.stopPropagation()
    try {
      await updateAction({ id: a.id, status: 'done', completed_at: new Date().toISOString() })
    } catch {
      return // the action stays in the list
    }
  }

  return (
    <div className="page today">
      <header className="today__header">
        <h1 className="page-header__title">今天</h1>
        <p className="page-header__subtitle">{longDate(base.now)}</p>
      </header>

      <div className="today__counters" role="group" aria-label="今日概览">
        <Link to="/actions?from=/today" className="card card--accent today__counter">
          <CounterHead kind="action" />
          <span className="today__counter-value">{dueTotal}</span>
          {overdue > 0 ? (
            <span className="today__counter-note today__counter-note--danger">{overdue} 已过期</span>
          ) : (
            <span className="today__counter-note">全部按时</span>
          )}
        </Link>
        <Link to="/calendar?from=/today" className="card today__counter">
          <CounterHead kind="event" />
          <span className="today__counter-value">{upcoming.length}</span>
          <span className="today__counter-note">接下来 3 天</span>
        </Link>
        <Link to="/projects?from=/today" className="card today__counter">
          <CounterHead kind="project" />
          <span className="today__counter-value">{activeProjects}</span>
          <span className="today__counter-note">进行中</span>
        </Link>
      </div>

      <Section kind="action" title="今日待办" to="/actions" loading={mainLoading} empty={due.length === 0 ? ['🎉 今天没有到期的事', '享受一段没有截止的时光'] : null}>
        {due.map((a) => (
          <ActionRow key={a.id} action={a} base={base} onDone={markDone} />
        ))}
      </Section>

      <Section kind="event" title="近期日程" to="/calendar" loading={mainLoading} empty={upcoming.length === 0 ? ['最近没有日程', '去日程页加一个吧'] : null}>
        {upcoming.map((ev) => (
          <Link key={ev.id} to={`/events/${enc(ev.id)}${FROM}`} className="row-card today__row">
            <span aria-hidden="true">📅</span>
            <span className="row-card__title">{ev.title}</span>
            <ProjectBadge project={(ev as { project_title?: string }).project_title} compact />
            <ContactBadge contact={ev.contact_nickname} compact />
            {ev.location ? <span className="row-card__meta today__location">📍 {ev.location}</span> : null}
            <span className="today__end row-card__meta">{eventDayLabel(ev.start_at, base)}</span>
          </Link>
        ))}
      </Section>

      <Section kind="contact" title="建议联系" to="/contacts" loading={contacts.isPending} empty={suggested.length === 0 ? ['近期没人该联系，享受吧 ☕'] : null} card>
        {suggested.map((c) => (
          <Link key={c.id} to={`/contacts/${enc(c.id)}${FROM}`} className="today__suggestion">
            <span aria-hidden="true">📞</span>
            <span className="today__name">{clipText(c.nickname)}</span>
            <span className="row-card__meta">上次 {sinceLabel(c.last_interaction_at, base.now)}</span>
            <ReminderCountdown
              lastInteractionAt={c.last_interaction_at}
              importance={c.importance}
              cadenceDays={c.keep_in_touch_cadence_days}
              now={base.now}
            />
            <span className="today__end" aria-hidden="true">
              →
            </span>
          </Link>
        ))}
      </Section>

      <Section kind="interaction" title="近期互动" to="/contacts" loading={mainLoading} empty={recent.length === 0 ? ['最近 7 天没有互动', '找个人打个招呼，记录一条互动'] : null}>
        {recent.map((i) => {
          const at = parseStoredTime(i.occurred_at)
          return (
            <Link key={i.id} to={`/interactions/${enc(i.id)}${FROM}`} className="row-card today__row">
              <span aria-hidden="true">💬</span>
              <span className="row-card__meta row-keep">{Number.isNaN(at) ? '' : monthDay(at)}</span>
              <span className="row-card__title today__summary">{i.summary}</span>
              <InteractionSourceTag source={i.source} />
              <ContactBadge contact={i.contact_nickname} compact />
              {i.channel ? <ChannelChip channel={i.channel} /> : null}
            </Link>
          )
        })}
      </Section>

      <Section kind="note" title="最近笔记" to="/notes" loading={notes.isPending} empty={latestNotes.length === 0 ? ['还没有笔记'] : null} card>
        {latestNotes.map((n) => (
          <NoteListItem key={n.id} id={n.id} title={n.title} body={n.body} updatedAt={n.updated_at} from="/today" variant="row" />
        ))}
      </Section>
    </div>
  )
}

/** A counter's head: the kind's icon and word from the record kinds table. */
function CounterHead({ kind }: { kind: RecordKind }) {
  return (
    <span className="today__counter-head">
      <span aria-hidden="true">{RECORD_KINDS[kind].icon}</span> {RECORD_KINDS[kind].label}
    </span>
  )
}

/** A section of the page, headed by its kind's icon (the record kinds table) and its title. */
function Section(props: {
  kind: RecordKind
  title: string
  to: string
  loading: boolean
  empty: [string, string?] | null
  card?: boolean
  children: ReactNode
}) {
  let body: ReactNode
  if (props.loading) body = <div className="loading-line">加载中</div>
  else if (props.empty)
    body = (
      <div className="empty-state">
        <div className="empty-state__title">{props.empty[0]}</div>
        {props.empty[1] ? <div className="empty-state__hint">{props.empty[1]}</div> : null}
      </div>
    )
  else body = props.card ? <div className="card today__card">{props.children}</div> : props.children
  return (
    <section className="section" aria-label={props.title}>
      <div className="section__header">
        <h2 className="section__title">
          <span aria-hidden="true">{RECORD_KINDS[props.kind].icon}</span> {props.title}
        </h2>
        <Link to={props.to} className="section__more">
          全部 →
        </Link>
      </div>
      {body}
    </section>
  )
}

function ActionRow({ action: a, base, onDone }: { action: Action; base: TimeBase; onDone: (e: MouseEvent, a: Action) => void }) {
  const overdue = isOverdue(a, base.now)
  return (
    <div className={`row-card today__row${overdue ? ' row-card--overdue' : ''}`}>
      <button type="button" className="today__check" aria-label="标记完成" title="标记完成" onClick={(e) => onDone(e, a)} />
      <Link to={`/actions/${enc(a.id)}${FROM}`} className="today__action-link row-parts">
        <span aria-hidden="true">{overdue ? '⏰' : '📌'}</span>
        <span className="row-card__title">{a.title}</span>
        <ProjectBadge project={a.project_title} compact />
        <ContactBadge contact={a.contact_nickname} compact />
        <span className={`today__end row-card__meta row-keep${overdue ? ' today__due--overdue' : ''}`}>{dueLabel(a.due_at, base)}</span>
      </Link>
    </div>
  )
}
