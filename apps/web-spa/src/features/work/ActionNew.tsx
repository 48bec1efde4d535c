// "/actions/new": a new action, optionally for a project or a contact.

import { useSearchParams } from 'react-router'
import { useUserId } from '../../lib/data/start'
import { ActionForm } from './ActionForm'

export default function ActionNew() {
  const userId = useUserId()
  const [params] = useSearchParams()
  if (!userId) return <p className="loading-line">正在加载用户…</p>
  const initial = {
    title: '',
    status: 'inbox',
    priority: 0,
    category: '',
    due: '',
    contactId: params.get('contactId') ?? '',
    projectId: params.get('projectId') ?? '',
  }
  return <ActionForm userId={userId} from={params.get('from')} initial={initial} />
}
