// A restored backup brings rows of every kind it holds back at once: the
// refresh after it.

import type { QueryClient } from '@tanstack/react-query'

const RESTORED = [['contacts'], ['tags'], ['events'], ['interactions'], ['actions'], ['reminders']]

/** After a backup was restored: every list of what a backup holds, and the user's settings. */
export function refreshAfterRestore(client: QueryClient, userId: string): Promise<unknown> {
  return Promise.all([...RESTORED, ['settings', userId]].map((k) => client.invalidateQueries({ queryKey: k })))
}
