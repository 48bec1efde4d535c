// The cloud account and its synchronisation: the account's state, and the
// changes (sign-in, a sync, a full re-push, sign-out).  A sync brings rows
// of every kind, so it refreshes the account's state and every list it may
// have changed; signing out refreshes the state, whether or not it went
// through.

import { useQuery } from '@tanstack/react-query'
import { useAdapter, type CloudLoginInput, type CloudStatus, type CloudSyncResult } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change, type RefreshContext } from './change'

/** The account's state, asked every ten seconds while shown (desktop only). */
export function useCloudStatus(enabled: boolean) {
  const adapter = useAdapter()
  return useQuery({ queryKey: queryKeys.cloudStatus, queryFn: () => adapter.cloud.status(), enabled, refetchInterval: 10_000 })
}

const STALE_AFTER_SYNC = [['cloud-status'], ['contacts'], ['actions'], ['events'], ['projects']]

function refreshAfterSync({ client }: RefreshContext): Promise<unknown> {
  return Promise.all(STALE_AFTER_SYNC.map((k) => client.invalidateQueries({ queryKey: k })))
}

const refreshStatus = ({ client }: RefreshContext) => client.invalidateQueries({ queryKey: queryKeys.cloudStatus })

const login: Change<[CloudLoginInput], CloudStatus> = {
  call: (adapter, input) => adapter.cloud.login(input),
  refresh: refreshAfterSync,
}

const syncNow: Change<[], CloudSyncResult> = {
  call: (adapter) => adapter.cloud.syncNow(),
  refresh: refreshAfterSync,
}

const repush: Change<[], CloudSyncResult> = {
  call: async (adapter) => {
    await adapter.cloud.repairRepush()
    return adapter.cloud.syncNow()
  },
  refresh: refreshAfterSync,
}

const logout: Change<[], void> = {
  call: (adapter) => adapter.cloud.logout(),
  refresh: refreshStatus,
  refreshAfterFailure: refreshStatus,
}

/** Signs in to the cloud service (which syncs). */
export const useCloudLogin = () => useChange(login)
/** Syncs now. */
export const useCloudSync = () => useChange(syncNow)
/** Resets the push cursor and syncs: every local row is sent again. */
export const useCloudRepush = () => useChange(repush)
/** Signs out; local data stays. */
export const useCloudLogout = () => useChange(logout)
