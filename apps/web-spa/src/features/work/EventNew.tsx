// "/events/new": a new event, optionally for a project or with a contact.

import { useSearchParams } from 'react-router'
import { useUserId } from '../../lib/data/start'
import { EventForm } from './EventForm'

export default function EventNew() {
  const userId = useUserId()
  const [params] = useSearchParams()
  if (!userId) return <p className="loading-line">正在加载用户…</p>
  const contactId = params.get('contactId')
  const initial = {
    title: '',
    start: '',
    end: '',
    type: '会议',
    lead: null,
    location: '',
    projectId: params.get('projectId') ?? '',
    participants: contactId ? [contactId] : [],
  }
  return <EventForm userId={userId} from={params.get('from')} initial={initial} />
}
