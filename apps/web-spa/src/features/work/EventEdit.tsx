// "/events/:id/edit": the stored event and its participants in the form, filled once.

import { useParams, useSearchParams } from 'react-router'
import { useAdapter } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { useEvent, useEventPart } from '../../lib/data/events'
import { errorText } from '../../utils/errors'
import { EventForm, fieldsOfEvent } from './EventForm'
import { loadParticipants, namedParticipants } from './participants'
import { GoneWhileOpen, LoadFailure } from '../../components/LoadFailure'

export default function EventEdit() {
  const { id = '' } = useParams()
  const [params] = useSearchParams()
  const adapter = useAdapter()
  const userId = useUserId()
  // Read again on every visit, so the form never fills from an older cached
  // copy; the event comes with its participants named.
  const event = useEvent(id, { refetchOnMount: 'always' })
  const fresh = event.isFetchedAfterMount && event.data !== undefined
  const named = fresh ? namedParticipants(event.data!) : null
  // A backend that does not name them: read link by link once the event is in.
  const participants = useEventPart(
    id,
    'participants',
    () => loadParticipants(adapter, id, event.data?.contact_id ?? null),
    userId !== null && fresh && named === null,
  )
  if (!userId) return <p className="loading-line">正在加载用户…</p>
  if (event.isError && !event.data) return <LoadFailure error={event.error} kind="日程" back="/calendar" backLabel="返回日程" />
  if (named === null && participants.isError) return <div className="error-banner">加载参与者失败：{errorText(participants.error)}</div>
  const people = named ?? (participants.data && participants.isFetchedAfterMount ? participants.data : null)
  if (!event.data || !fresh || !people) return <p className="loading-line">加载中</p>
  // A deleted contact stays out of the form and is never linked again.
  const live = people.filter((p) => !p.deleted).map((p) => p.id)
  const deleted = people.filter((p) => p.deleted).map((p) => p.id)
  // Keyed by id: later reloads never overwrite what was typed.
  return (
    <EventForm
      key={id}
      userId={userId}
      from={params.get('from')}
      initial={fieldsOfEvent(event.data, live)}
      stored={event.data}
      deletedParticipants={deleted}
      notice={event.isError ? <GoneWhileOpen kind="日程" error={event.error} /> : null}
    />
  )
}
