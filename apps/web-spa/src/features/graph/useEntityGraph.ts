import { useQuery, type QueryClient } from '@tanstack/react-query'
import { useAdapter, type TandrelAdapter } from '../../lib/adapter'
import { graphQueries } from '../../lib/data/graph'

/** The one-hop graph of an entity, cached under ["entity-graph", type, id]. */
export function useEntityGraph(type: string, id: string, enabled = true) {
  return useQuery({ ...graphQueries.around(useAdapter(), type, id), enabled })
}

export function prefetchEntityGraph(client: QueryClient, adapter: TandrelAdapter, type: string, id: string): Promise<void> {
  return client.prefetchQuery(graphQueries.around(adapter, type, id))
}
