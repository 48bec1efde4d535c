// "/actions/:id/edit": the stored action in the form, filled once.

import { useParams, useSearchParams } from 'react-router'
import { useUserId } from '../../lib/data/start'
import { useAction } from '../../lib/data/actions'
import { ActionForm, fieldsOfAction } from './ActionForm'
import { GoneWhileOpen, LoadFailure } from '../../components/LoadFailure'

export default function ActionEdit() {
  const { id = '' } = useParams()
  const [params] = useSearchParams()
  const userId = useUserId()
  // Read again on every visit: a copy cached by another page may be older
  // than a change made since (a status set in the list).
  const action = useAction(id, { refetchOnMount: 'always' })
  if (!userId) return <p className="loading-line">正在加载用户…</p>
  if (action.isError && !action.data) return <LoadFailure error={action.error} kind="待办" back="/actions" backLabel="返回待办" />
  if (!action.data || !(action.isFetchedAfterMount || action.isError)) return <p className="loading-line">加载中</p>
  // Keyed by id: later reloads of the action never overwrite what was typed.
  return (
    <ActionForm
      key={id}
      userId={userId}
      from={params.get('from')}
      initial={fieldsOfAction(action.data)}
      stored={action.data}
      notice={action.isError ? <GoneWhileOpen kind="待办" error={action.error} /> : null}
    />
  )
}
