// What the page reads once a start: the local user, from which every page
// takes its user id, and the state of the data file (desktop only).

import { queryOptions, useQuery, type QueryClient } from '@tanstack/react-query'
import { useAdapter, type LocalUser, type TandrelAdapter } from '../adapter'
import { queryKeys } from '../adapter/query'

/** The start's queries: each read once, and a failed read is not retried. */
export const startQueries = {
  /**
   * The local user, read once per page load: it stays the same while the
   * program runs (a sign-in in a browser puts the new user in place, a
   * sign-out empties the cache).  A failed read is tried again by the next
   * page that asks.
   */
  localUser: (adapter: TandrelAdapter) =>
    queryOptions({ queryKey: queryKeys.localUser, queryFn: () => adapter.getLocalUser(), staleTime: Infinity, retry: false }),
  /** Whether the data file opened at start, and if not why. */
  startupInfo: (adapter: TandrelAdapter) =>
    queryOptions({ queryKey: queryKeys.startupInfo, queryFn: () => adapter.getStartupInfo(), staleTime: Infinity, retry: false }),
}

/** After a sign-in: the signed-in user in place of the local user, so every page takes its id at once. */
export function putLocalUser(client: QueryClient, adapter: TandrelAdapter, user: LocalUser): void {
  client.setQueryData(startQueries.localUser(adapter).queryKey, user)
}

/** The local user, read once per page load (see `startQueries.localUser`). */
export function useLocalUser() {
  return useQuery(startQueries.localUser(useAdapter()))
}

/** The local user's id, or null while it loads or after it failed. */
export function useUserId(): string | null {
  const { data } = useLocalUser()
  return data && typeof data.id === 'string' && data.id !== '' ? data.id : null
}
