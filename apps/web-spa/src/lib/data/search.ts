// Searches: the search page's query, and the refresh every new record
// makes (an open search may now find it).

import { useQuery, type QueryClient } from '@tanstack/react-query'
import { useAdapter } from '../adapter'
import { familyKey, queryKeys } from '../adapter/query'
import { OneSlotGate, SupersededError } from '../oneSlotGate'

/** The search page's results for a settled text. */
export function useSearch(userId: string | null, text: string, includeArchived: boolean) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: queryKeys.search(userId ?? '', text, includeArchived),
    queryFn: () => adapter.search.query(userId!, text, undefined, { include_archived: includeArchived }),
    enabled: !!userId && text !== '',
  })
}

/** The palette's searches: one in flight, only the latest settled query waits. */
export const paletteSearchGate = new OneSlotGate()

/** The search palette's results for a settled text (archived rows included); a superseded search is not retried. */
export function usePaletteSearch(userId: string | null, text: string) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: queryKeys.searchPalette(userId ?? '', text),
    queryFn: ({ signal }) =>
      paletteSearchGate.run(() => {
        // How many searches the palette really sent, for measurements.
        ;(window as { __TANDREL_PALETTE_SEARCHES__?: number }).__TANDREL_PALETTE_SEARCHES__ = paletteSearchGate.started
        return adapter.search.query(userId!, text, undefined, { include_archived: true })
      }, signal),
    enabled: userId !== null && text.trim() !== '',
    retry: (count, err) => !(err instanceof SupersededError) && count < 1,
  })
}

/** After a new record of any kind: open searches may now find it. */
export function refreshSearches(client: QueryClient): Promise<unknown> {
  return Promise.all([
    client.invalidateQueries({ queryKey: familyKey('search-palette') }),
    client.invalidateQueries({ queryKey: familyKey('search') }),
  ])
}
