// The relation graph: the one-hop graph of a record, and the refresh after
// a record was made or linked from a graph.

import { queryOptions, type QueryClient } from '@tanstack/react-query'
import type { TandrelAdapter } from '../adapter'
import { queryKeys } from '../adapter/query'
import { familyKey } from './families'

/** The graph's queries. */
export const graphQueries = {
  /** The one-hop graph of a record. */
  around: (adapter: TandrelAdapter, type: string, id: string) =>
    queryOptions({ queryKey: queryKeys.entityGraph(type, id), queryFn: () => adapter.graph.get(type, id) }),
}

/** After a record was made or linked from a graph: every cached graph may gain a node. */
export function refreshEntityGraphs(client: QueryClient): Promise<unknown> {
  return client.invalidateQueries({ queryKey: familyKey('entity-graph') })
}
