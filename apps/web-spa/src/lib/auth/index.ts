// The local user, from which every page takes its user id.

import { useQuery } from '@tanstack/react-query'
import { useAdapter } from '../adapter'
import { startQueries } from '../data/start'

/** The local user, read once per page load (see `startQueries.localUser`). */
export function useLocalUser() {
  return useQuery(startQueries.localUser(useAdapter()))
}

/** The local user's id, or null while it loads or after it failed. */
export function useUserId(): string | null {
  const { data } = useLocalUser()
  return data && typeof data.id === 'string' && data.id !== '' ? data.id : null
}
