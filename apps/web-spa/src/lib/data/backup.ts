// A restored backup brings rows of every kind it holds back at once: the
// refresh after it.

import type { QueryClient } from '@tanstack/react-query'

// Reminders and settings have no cached query: their readers ask anew.
const RESTORED = [['contacts'], ['tags'], ['events'], ['interactions'], ['actions']]

/** After a backup was restored: every list of what a backup holds. */
export function refreshAfterRestore(client: QueryClient, _userId: string): Promise<unknown> {
  return Promise.all(RESTORED.map((k) => client.invalidateQueries({ queryKey: k })))
}
