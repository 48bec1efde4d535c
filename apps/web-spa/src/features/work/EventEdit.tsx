// "/events/:id/edit": the stored event and its participants in the form, filled once.

import { useParams, useSearchParams } from 'react-router'
import { useUserId } from '../../lib/auth'
import { useEvent, useEventParticipantLinks } from '../../lib/data/events'
import { errorText } from '../../lib/errors'
import { EventForm, fieldsOfEvent } from './EventForm'

export default function EventEdit() {
  const { id = '' } = useParams()
  const [params] = useSearchParams()
  const userId = useUserId()
  const event = useEvent(id)
  const links = useEventParticipantLinks(id, userId !== null)
  if (!userId) return <p className="loading-line">正在加载用户…</p>
  if (event.isError) return <div className="error-banner">加载日程失败: {errorText(event.error)}</div>
  if (!event.data || links.isPending) return <p className="loading-line">加载中</p>
  const ids = (links.data ?? []).map((l) => l.to_id)
  // Keyed by id: later reloads never overwrite what was typed.
  return <EventForm key={id} userId={userId} from={params.get('from')} initial={fieldsOfEvent(event.data, ids)} stored={event.data} />
}
