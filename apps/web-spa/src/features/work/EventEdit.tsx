// "/events/:id/edit": the stored event and its participants in the form, filled once.

import { useQuery } from '@tanstack/react-query'
import { useParams, useSearchParams } from 'react-router'
import { useAdapter } from '../../lib/adapter'
import { queryKeys } from '../../lib/adapter/query'
import { useUserId } from '../../lib/auth'
import { errorText } from '../../lib/errors'
import { EventForm, fieldsOfEvent } from './EventForm'

export default function EventEdit() {
  const { id = '' } = useParams()
  const [params] = useSearchParams()
  const adapter = useAdapter()
  const userId = useUserId()
  const event = useQuery({ queryKey: queryKeys.event(id), queryFn: () => adapter.events.get(id) })
  const links = useQuery({
    queryKey: [...queryKeys.event(id), 'participant-links'],
    queryFn: () => adapter.eventParticipants.list(id),
    enabled: userId !== null,
    staleTime: 0,
  })
  if (!userId) return <p className="loading-line">正在加载用户…</p>
  if (event.isError) return <div className="error-banner">加载日程失败: {errorText(event.error)}</div>
  if (!event.data || links.isPending) return <p className="loading-line">加载中</p>
  const ids = (links.data ?? []).map((l) => l.to_id)
  // Keyed by id: later reloads never overwrite what was typed.
  return <EventForm key={id} userId={userId} from={params.get('from')} initial={fieldsOfEvent(event.data, ids)} stored={event.data} />
}
