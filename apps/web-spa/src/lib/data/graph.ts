// The relation graph: the one-hop graph of a record (refreshed by every
// change whose rows it shows: kinds.ts).

import { queryOptions } from '@tanstack/react-query'
import type { TandrelAdapter } from '../adapter'
import { queryKeys } from '../adapter/query'

/** The graph's queries. */
export const graphQueries = {
  /** The one-hop graph of a record. */
  around: (adapter: TandrelAdapter, type: string, id: string) =>
    queryOptions({ queryKey: queryKeys.entityGraph(type, id), queryFn: () => adapter.graph.get(type, id) }),
}
