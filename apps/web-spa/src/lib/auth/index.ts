// The local user, from which every page takes its user id.

import { useQuery } from '@tanstack/react-query'
import { useAdapter } from '../adapter'
import { localUserQueryKey } from '../adapter/query'

export { localUserQueryKey }

export function useLocalUser() {
  const adapter = useAdapter()
  return useQuery({
    queryKey: localUserQueryKey,
    queryFn: () => adapter.getLocalUser(),
    staleTime: 0,
    gcTime: 0,
    retry: false,
  })
}

/** The local user's id, or null while it loads or after it failed. */
export function useUserId(): string | null {
  const { data } = useLocalUser()
  return data && typeof data.id === 'string' && data.id !== '' ? data.id : null
}
