// Searches: the search page's query, and the refresh every new record
// makes (an open search may now find it).

import { useQuery, type QueryClient } from '@tanstack/react-query'
import { useAdapter } from '../adapter'
import { queryKeys } from '../adapter/query'

/** The search page's results for a settled text. */
export function useSearch(userId: string | null, text: string, includeArchived: boolean) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: queryKeys.search(userId ?? '', text, includeArchived),
    queryFn: () => adapter.search.query(userId!, text, undefined, { include_archived: includeArchived }),
    enabled: !!userId && text !== '',
  })
}

/** After a new record of any kind: open searches may now find it. */
export function refreshSearches(client: QueryClient): Promise<unknown> {
  return Promise.all([
    client.invalidateQueries({ queryKey: ['search-palette'] }),
    client.invalidateQueries({ queryKey: ['search'] }),
  ])
}
