// One change to stored data as a page calls it: the backend call, then the
// refresh of every cached query the change makes stale, awaited, so the
// page that saved sees its own change.  The refresh is built from the kinds
// of records the change writes and the one table of what each kind feeds
// (kinds.ts, which a sync pass follows too), so every page shows a save at
// once; a change adds only the exact record it puts in place at once, and
// names beside it any refresh outside the table and why.  Each family
// declares its changes as module-level values; the hook keeps the function
// stable across renders.

import { useCallback, useEffect, useRef } from 'react'
import { useQuery, useQueryClient, type QueryClient, type QueryKey } from '@tanstack/react-query'
import { useAdapter, type TandrelAdapter } from '../adapter'
import { useUserId } from './start'
import { refreshKinds, type RecordKind } from './kinds'

/** What a refresh works on: the page's query cache, the adapter (the families' query options, which name the keys, take it) and the local user's id. */
export interface RefreshContext {
  client: QueryClient
  adapter: TandrelAdapter
  userId: string | null
}

/** A backend call and what it writes (the result and the call's arguments at hand). */
export interface Change<A extends unknown[], R> {
  call: (adapter: TandrelAdapter, ...args: A) => Promise<R>
  /** The kinds of records the call writes: every query their rows feed is refreshed (kinds.ts). */
  writes: readonly RecordKind[]
  /** The exact record put in place at once, before the queries are read again (its page shows the saved row). */
  exact?: (ctx: RefreshContext, result: R, ...args: A) => unknown
  /** A refresh outside the kinds table (what is no record: the account's state, API keys), with its reason beside it. */
  outside?: (ctx: RefreshContext, ...args: A) => unknown
  /** A failed call may have changed part of what it meant to: refresh all the same. */
  refreshAfterFailure?: boolean
}

/** What a change refreshes once its call succeeded: the exact record, then every query its kinds feed. */
export function refreshAfterChange<A extends unknown[], R>(ctx: RefreshContext, change: Change<A, R>, result: R, ...args: A): Promise<unknown> {
  change.exact?.(ctx, result, ...args)
  return Promise.all([refreshKinds(ctx.client, change.writes), change.outside?.(ctx, ...args)])
}

/** The change as a function of its arguments: the call, then the refresh; a failed call refreshes only when the change says so. */
export function useChange<A extends unknown[], R>(change: Change<A, R>): (...args: A) => Promise<R> {
  const adapter = useAdapter()
  const client = useQueryClient()
  const userId = useUserId()
  return useCallback(
    async (...args: A) => {
      let result: R
      const ctx = { client, adapter, userId }
      try {
        result = await change.call(adapter, ...args)
      } catch (e) {
        if (change.refreshAfterFailure) await Promise.all([refreshKinds(client, change.writes), change.outside?.(ctx, ...args)])
        throw e
      }
      await refreshAfterChange(ctx, change, result, ...args)
      return result
    },
    [change, adapter, client, userId],
  )
}

let marks = 0

/**
 * For a list a page keeps outside the query cache (the pages of a paged
 * list): calls `onRefresh` each time the queries under `key` are refreshed
 * after it first showed — by a change the page made, a sync pass, a
 * restored backup.  A query under the key that reads nothing stands for the
 * list in the cache.
 */
export function useRefreshedWith(key: QueryKey, onRefresh: () => unknown, enabled: boolean): void {
  const mark = useQuery({
    queryKey: [...key, 'kept-outside'],
    queryFn: () => ++marks,
    enabled,
    staleTime: Infinity,
    // Read afresh each time the list shows: a list opened later reads its rows itself.
    gcTime: 0,
    refetchOnWindowFocus: false,
  })
  const seen = useRef<number | undefined>(undefined)
  const refreshRef = useRef(onRefresh)
  useEffect(() => {
    refreshRef.current = onRefresh
  })
  useEffect(() => {
    if (mark.data === undefined) return
    if (seen.current !== undefined && seen.current !== mark.data) void refreshRef.current()
    seen.current = mark.data
  }, [mark.data])
}
