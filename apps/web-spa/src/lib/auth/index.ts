// The local user, from which every page takes its user id.

import { useQuery } from '@tanstack/react-query'
import { useAdapter } from '../adapter'
import { localUserQueryKey } from '../adapter/query'

export { localUserQueryKey }

/**
 * The local user, read once per page load: it stays the same while the
 * program runs (a sign-in in a browser puts the new user in place, a
 * sign-out empties the cache).  A failed read is tried again by the next
 * page that asks.
 */
export function useLocalUser() {
  const adapter = useAdapter()
  return useQuery({
    queryKey: localUserQueryKey,
    queryFn: () => adapter.getLocalUser(),
    staleTime: Infinity,
    retry: false,
  })
}

/** The local user's id, or null while it loads or after it failed. */
export function useUserId(): string | null {
  const { data } = useLocalUser()
  return data && typeof data.id === 'string' && data.id !== '' ? data.id : null
}
