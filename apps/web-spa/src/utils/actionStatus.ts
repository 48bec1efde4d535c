// How an action's status is read, as the backend reads it: the four
// statuses of the board's groups, "cancelled" and "dropped" filed under
// done, and any other text (older data, a pulled row) under the inbox.

export type ActionGroupName = 'inbox' | 'open' | 'waiting' | 'done'

const GROUPS: ReadonlySet<string> = new Set(['inbox', 'open', 'waiting', 'done'])

/** The board's group of a status. */
export function actionGroup(status: string | null | undefined): ActionGroupName {
  if (status === 'cancelled' || status === 'dropped') return 'done'
  return status && GROUPS.has(status) ? (status as ActionGroupName) : 'inbox'
}

/** Not done and not waiting: what Today counts as due once its time comes. */
export function isOpenStatus(status: string | null | undefined): boolean {
  const g = actionGroup(status)
  return g === 'inbox' || g === 'open'
}
