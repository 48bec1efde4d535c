// One change to stored data as a page calls it: the backend call, then the
// refresh of every cached query the change makes stale, awaited, so the
// page that saved sees its own change.  Each family declares its changes as
// module-level values; the hook keeps the function stable across renders.

import { useCallback } from 'react'
import { useQueryClient, type QueryClient } from '@tanstack/react-query'
import { useAdapter, type TandrelAdapter } from '../adapter'
import { useUserId } from './start'

/** What a refresh works on: the page's query cache, the adapter (the families' query options, which name the keys, take it) and the local user's id. */
export interface RefreshContext {
  client: QueryClient
  adapter: TandrelAdapter
  userId: string | null
}

/** A backend call and what to refresh once it succeeded (the result and the call's arguments at hand). */
export interface Change<A extends unknown[], R> {
  call: (adapter: TandrelAdapter, ...args: A) => Promise<R>
  refresh: (ctx: RefreshContext, result: R, ...args: A) => unknown
  /** What to refresh after a failed call that may have changed part of what it meant to. */
  refreshAfterFailure?: (ctx: RefreshContext, ...args: A) => unknown
}

/** The change as a function of its arguments: the call, then the refresh; a failed call refreshes only when the change says so. */
export function useChange<A extends unknown[], R>(change: Change<A, R>): (...args: A) => Promise<R> {
  const adapter = useAdapter()
  const client = useQueryClient()
  const userId = useUserId()
  return useCallback(
    async (...args: A) => {
      let result: R
      try {
        result = await change.call(adapter, ...args)
      } catch (e) {
        if (change.refreshAfterFailure) await change.refreshAfterFailure({ client, adapter, userId }, ...args)
        throw e
      }
      await change.refresh({ client, adapter, userId }, result, ...args)
      return result
    },
    [change, adapter, client, userId],
  )
}
