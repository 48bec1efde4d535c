import { useQuery, type QueryClient } from '@tanstack/react-query'
import { useAdapter, type TandrelAdapter } from '../../lib/adapter'
import { familyKey, queryKeys } from '../../lib/adapter/query'

const graphQuery = (adapter: TandrelAdapter, type: string, id: string) => ({
  queryKey: queryKeys.entityGraph(type, id),
  queryFn: () => adapter.graph.get(type, id),
})

/** The one-hop graph of an entity, cached under ["entity-graph", type, id]. */
export function useEntityGraph(type: string, id: string, enabled = true) {
  const adapter = useAdapter()
  return useQuery({ ...graphQuery(adapter, type, id), enabled })
}

export function prefetchEntityGraph(client: QueryClient, adapter: TandrelAdapter, type: string, id: string): Promise<void> {
  return client.prefetchQuery(graphQuery(adapter, type, id))
}

/** After a record was made or linked from a graph: every cached graph may gain a node. */
export function refreshEntityGraphs(client: QueryClient): Promise<unknown> {
  return client.invalidateQueries({ queryKey: familyKey('entity-graph') })
}
