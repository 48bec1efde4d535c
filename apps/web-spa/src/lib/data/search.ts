// Searches: the search page's and the palette's queries (refreshed by
// every change whose rows they may find: kinds.ts).

import { queryOptions, useQuery } from '@tanstack/react-query'
import { useAdapter, type TandrelAdapter } from '../adapter'
import { queryKeys } from '../adapter/query'
import { OneSlotGate, SupersededError } from '../oneSlotGate'

/** Rows of each kind the search page asks for at first; each "显示更多" asks for this many more. */
export const SEARCH_PAGE_ROWS = 20
export const SEARCH_MORE_ROWS = 100

/**
 * The search page's results for a settled text, the first `limit` rows of
 * each kind (the backend's own first page when it is the first page). Asking
 * for more keeps the rows shown until the longer lists arrive.
 */
export function useSearch(userId: string | null, text: string, includeArchived: boolean, limit = SEARCH_PAGE_ROWS) {
  return useQuery(searchQueries.results(useAdapter(), userId, text, includeArchived, limit))
}

/** How many rows of each kind the settled text finds in all; null where the backend cannot count. */
export function useSearchCounts(userId: string | null, text: string, includeArchived: boolean) {
  return useQuery(searchQueries.counts(useAdapter(), userId, text, includeArchived))
}

/** The palette's searches and counts: one in flight, only the latest waits. */
export const paletteSearchGate = new OneSlotGate()
let paletteSearchesSent = 0

/** The search palette's results for a settled text (archived rows included); a superseded search is not retried. */
export function usePaletteSearch(userId: string | null, text: string) {
  return useQuery(searchQueries.palette(useAdapter(), userId, text))
}

/** How many rows of each kind the palette's settled text finds, asked only when `wanted` (a list came back full). */
export function usePaletteCounts(userId: string | null, text: string, wanted: boolean) {
  const query = searchQueries.paletteCounts(useAdapter(), userId, text)
  return useQuery({ ...query, enabled: query.enabled !== false && wanted })
}

/** The searches' queries. */
export const searchQueries = {
  /** The search page's first `limit` rows of each kind (see `useSearch`). */
  results: (adapter: TandrelAdapter, userId: string | null, text: string, includeArchived: boolean, limit: number) =>
    queryOptions({
      queryKey: queryKeys.search(userId ?? '', text, includeArchived, limit),
      queryFn: () => adapter.search.query(userId!, text, limit === SEARCH_PAGE_ROWS ? undefined : limit, { include_archived: includeArchived }),
      enabled: !!userId && text !== '',
      placeholderData: (previous, previousQuery) =>
        previousQuery && previousQuery.queryKey[2] === text && previousQuery.queryKey[3] === includeArchived ? previous : undefined,
    }),
  /** How many rows of each kind the settled text finds in all; null where the backend cannot count. */
  counts: (adapter: TandrelAdapter, userId: string | null, text: string, includeArchived: boolean) => {
    const counts = adapter.search.counts?.bind(adapter.search)
    return queryOptions({
      queryKey: queryKeys.search(userId ?? '', text, includeArchived, 'counts'),
      queryFn: () => (counts ? counts(userId!, text, { include_archived: includeArchived }) : null),
      enabled: !!userId && text !== '',
      retry: false,
    })
  },
  /** The search palette's results for a settled text (archived rows included); a superseded search is not retried. */
  palette: (adapter: TandrelAdapter, userId: string | null, text: string) =>
    queryOptions({
      queryKey: queryKeys.searchPalette(userId ?? '', text),
      queryFn: ({ signal }) =>
        paletteSearchGate.run(() => {
          // How many searches the palette really sent, for measurements.
          ;(window as { __TANDREL_PALETTE_SEARCHES__?: number }).__TANDREL_PALETTE_SEARCHES__ = ++paletteSearchesSent
          return adapter.search.query(userId!, text, undefined, { include_archived: true })
        }, signal),
      enabled: userId !== null && text.trim() !== '',
      retry: (count, err) => !(err instanceof SupersededError) && count < 1,
    }),
  /**
   * How many rows of each kind the palette's settled text finds (archived rows
   * included), through the palette's one slot: a newer search displaces a
   * count still waiting. null where the backend cannot count.
   */
  paletteCounts: (adapter: TandrelAdapter, userId: string | null, text: string) => {
    const counts = adapter.search.counts?.bind(adapter.search)
    return queryOptions({
      queryKey: [...queryKeys.searchPalette(userId ?? '', text), 'counts'],
      queryFn: ({ signal }) =>
        counts ? paletteSearchGate.run(() => counts(userId!, text, { include_archived: true }), signal) : null,
      enabled: userId !== null && text.trim() !== '',
      retry: false,
    })
  },
}
