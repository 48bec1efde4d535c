// "/events/:id": one event, its participants, and the notes that link to it.

import { Link, useNavigate, useParams, useSearchParams } from 'react-router'
import { BacklinksPanel } from '../../components/BacklinksPanel'
import { eventTypeWord } from '../../utils/recordLabels'
import { categoryMeta, EVENT_PRESETS } from './categoryPresets'
import { GraphTab } from '../graph'
import { DetailActions } from '../../components/DetailActions'
import { PageHeader } from '../../components/PageHeader'
import { useAdapter, type Event } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { useDeleteEvent, useEvent, useEventPart } from '../../lib/data/events'
import { backTarget, safeReturnPath } from '../../utils/backNavigation'
import { formatDateTimeText } from '../../utils/dates'
import { loadParticipants, namedParticipants, type Participant } from './participants'
import { DetailCell } from './workForms'
import { GoneElsewhere, isGone, LoadFailure } from '../../components/LoadFailure'

export default function EventDetail() {
  const { id = '' } = useParams()
  const [params] = useSearchParams()
  // Read again on every visit: a contact deleted since shows as deleted at once.
  const event = useEvent(id, { refetchOnMount: 'always' })
  if (event.isError && !event.data) return <LoadFailure error={event.error} kind="日程" back="/calendar" backLabel="返回日程" />
  if (!event.data) return <p className="loading-line">加载中</p>
  if (isGone(event)) {
    const back = backTarget(params.get('from'), '/calendar')
    return <GoneElsewhere kind="日程" back={back.to} backLabel={back.label} />
  }
  return <EventView event={event.data} from={params.get('from')} graph={params.get('tab') === 'graph'} />
}

function endsAfterStart(e: Event): boolean {
  const start = Date.parse(e.start_at)
  const end = e.end_at ? Date.parse(e.end_at) : NaN
  return Number.isNaN(start) || Number.isNaN(end) || end > start
}

function ContactChip({ id, nickname, deleted }: Participant) {
  // A deleted contact's page is gone: its name alone, no link.
  if (deleted) return <span className="tag-chip">{nickname}</span>
  return (
    <Link className="tag-chip tag-chip--active" to={`/contacts/${encodeURIComponent(id)}`}>
      {nickname}
    </Link>
  )
}

function EventView({ event: e, from, graph }: { event: Event; from: string | null; graph: boolean }) {
  const adapter = useAdapter()
  const navigate = useNavigate()
  const userId = useUserId()
  const back = backTarget(from, '/calendar')
  const editFrom = encodeURIComponent(safeReturnPath(from, `/events/${e.id}`))
  // The event comes with its participants named; a backend that does not
  // name them has them read link by link.
  const named = namedParticipants(e)
  const participants = useEventPart(e.id, 'participants', () => loadParticipants(adapter, e.id, e.contact_id), userId !== null && named === null)
  const remove = useDeleteEvent(() => navigate(safeReturnPath(from, '/calendar')))
  const onDelete = () => {
    if (window.confirm('确定要删除这个日程吗？此操作不可恢复。')) remove.mutate(e.id)
  }

  const meta = categoryMeta(eventTypeWord(e.type), EVENT_PRESETS)
  const start = formatDateTimeText(e.start_at)
  // A stored end not after the start (old data, an import) reads as the start alone.
  const end = e.end_at && endsAfterStart(e) ? formatDateTimeText(e.end_at) : null
  const subtitle = `${e.type ? `${meta.icon} ${meta.label}` : ''} · ${start}${end ? ` – ${end}` : ''}`
  const actions = (
    <DetailActions edit={`/events/${encodeURIComponent(e.id)}/edit?from=${editFrom}`} deleting={remove.isPending} onDelete={onDelete} />
  )
  const linked = named ?? participants.data ?? []

  return (
    <div className="page">
      <PageHeader back={<Link to={back.to}>{back.label}</Link>} title={`📅 ${e.title}`} subtitle={subtitle} actions={actions} />
      <GraphTab center={{ type: 'event', id: e.id }} />
      {!graph && (
        <>
          <section className="section card" aria-label="详情">
            <div className="section__title" style={{ marginBottom: 12 }}>
              详情
            </div>
            <div className="detail-grid">
              <DetailCell label="类型">{e.type ? `${meta.icon} ${meta.label}` : '—'}</DetailCell>
              <DetailCell label="开始时间">{start}</DetailCell>
              <DetailCell label="结束时间">{end ?? '—'}</DetailCell>
              <DetailCell label="提前提醒">{e.reminder_lead_minutes !== null && e.reminder_lead_minutes !== undefined ? `⏰ ${e.reminder_lead_minutes} 分钟` : '—'}</DetailCell>
              <DetailCell label="地点" full>
                {e.location ? `📍 ${e.location}` : '—'}
              </DetailCell>
            </div>
          </section>
          <section className="section card" aria-label="关联">
            <div className="section__title" style={{ marginBottom: 12 }}>
              关联
            </div>
            <div className="detail-grid detail-grid--wide">
              <DetailCell label="参与者">
                {linked.length > 0 ? (
                  <span className="event-participants">
                    {linked.map((p) => (
                      <ContactChip key={p.id} {...p} />
                    ))}
                  </span>
                ) : (
                  '—'
                )}
              </DetailCell>
              <DetailCell label="项目">
                {e.project_id && e.project_title ? <span className="tag-chip tag-chip--active">{e.project_title}</span> : '—'}
              </DetailCell>
            </div>
          </section>
        </>
      )}
      <BacklinksPanel entityType="event" entityId={e.id} />
    </div>
  )
}
