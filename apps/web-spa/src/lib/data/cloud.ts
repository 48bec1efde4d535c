// The cloud account and its synchronisation: the account's state, the
// changes (sign-in, a sync, a full re-push, sign-out), and the relay of the
// backend's word that a pass changed rows.  Every pass that changed rows
// (a sign-in's, the sync button's, the background one's) ends with that
// word, naming the kinds it changed, and the relay refreshes what they feed;
// the changes themselves refresh the account's state.  Signing out refreshes
// the state, whether or not it went through.

import { queryOptions, useQuery, useQueryClient } from '@tanstack/react-query'
import { useAdapter, type CloudLoginInput, type CloudStatus, type CloudSyncResult, type TandrelAdapter } from '../adapter'
import { BACKEND_EVENTS, useBackendEvent } from '../adapter/events'
import { queryKeys } from '../adapter/query'
import { useChange, type Change, type RefreshContext } from './change'
import { RECORD_KINDS, refreshKinds } from './kinds'

/** The cloud account's queries. */
export const cloudQueries = {
  /** The account's state, asked every ten seconds while shown (desktop only). */
  status: (adapter: TandrelAdapter) =>
    queryOptions({ queryKey: queryKeys.cloudStatus, queryFn: () => adapter.cloud.status(), refetchInterval: 10_000 }),
}

/** The account's state, asked every ten seconds while shown (desktop only). */
export function useCloudStatus(enabled: boolean) {
  return useQuery({ ...cloudQueries.status(useAdapter()), enabled })
}

const refreshStatus = ({ client, adapter }: RefreshContext) => client.invalidateQueries({ queryKey: cloudQueries.status(adapter).queryKey })

/** The most kinds one word of the backend is read for (there are fourteen). */
const MAX_KINDS = 64

/** The kinds a "tandrel:sync-changed" names; a word that names none readably stands for every kind. */
export function changedKinds(payload: unknown): readonly string[] {
  const kinds = (payload as { kinds?: unknown } | null)?.kinds
  if (!Array.isArray(kinds)) return RECORD_KINDS
  return kinds.slice(0, MAX_KINDS).filter((k): k is string => typeof k === 'string')
}

/** Inside the desktop shell: each sync pass that changed rows refreshes every query they feed. */
export function useSyncChangedRelay(): void {
  const client = useQueryClient()
  useBackendEvent<unknown>(BACKEND_EVENTS.syncChanged, (payload) => void refreshKinds(client, changedKinds(payload)))
}

// The account's state is no record: each refreshes it outside the kinds
// table.  The rows a sync brings are refreshed by the pass's own word
// (useSyncChangedRelay), which names the kinds it changed.
const login: Change<[CloudLoginInput], CloudStatus> = {
  call: (adapter, input) => adapter.cloud.login(input),
  writes: [],
  outside: refreshStatus,
}

const syncNow: Change<[], CloudSyncResult> = {
  call: (adapter) => adapter.cloud.syncNow(),
  writes: [],
  outside: refreshStatus,
}

const repush: Change<[], CloudSyncResult> = {
  call: async (adapter) => {
    await adapter.cloud.repairRepush()
    return adapter.cloud.syncNow()
  },
  writes: [],
  outside: refreshStatus,
}

const logout: Change<[], void> = {
  call: (adapter) => adapter.cloud.logout(),
  writes: [],
  outside: refreshStatus,
  refreshAfterFailure: true,
}

/** The cloud account's changes. */
export const cloudChanges = { login, syncNow, repush, logout }

/** Signs in to the cloud service (which syncs). */
export const useCloudLogin = () => useChange(login)
/** Syncs now. */
export const useCloudSync = () => useChange(syncNow)
/** Resets the push cursor and syncs: every local row is sent again. */
export const useCloudRepush = () => useChange(repush)
/** Signs out; local data stays. */
export const useCloudLogout = () => useChange(logout)
