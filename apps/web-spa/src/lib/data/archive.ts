// The archive: what is archived, how much, and the changes that bring rows
// back or put old ones away, each refreshing every list an archived row
// leaves or joins.

import { useQuery } from '@tanstack/react-query'
import { useAdapter } from '../adapter'
import { queryKeys } from '../adapter/query'

/** How many rows of each kind are archived, read again whenever a page that shows them opens. */
export function useArchiveCounts(userId: string, options: { staleTime?: number } = {}) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: queryKeys.archive('counts', userId),
    queryFn: () => adapter.archive.counts(userId),
    ...options,
    refetchOnMount: 'always',
  })
}
