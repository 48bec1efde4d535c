// A restored backup brings rows of every kind it holds back at once: the
// refresh after it.  And what the start found of an import cut short.

import { queryOptions, useQuery, type QueryClient } from '@tanstack/react-query'
import { useAdapter, type TandrelAdapter } from '../adapter'
import { queryKeys } from '../adapter/query'
import { familyKey } from './families'
import { refreshKinds, type RecordKind } from './kinds'

/** What a backup holds: its records and the links it makes between them (tags on contacts, an event's contact). */
const RESTORED: readonly RecordKind[] = ['contact', 'tag', 'contact_tag', 'event', 'entity_link', 'interaction', 'action', 'reminder', 'setting']

/** After a backup was restored: every query its kinds feed, and the notice of an import cut short. */
export function refreshAfterRestore(client: QueryClient): Promise<unknown> {
  return Promise.all([refreshKinds(client, RESTORED), client.invalidateQueries({ queryKey: familyKey('backup-import-notice') })])
}

/** The backups' queries. */
export const backupQueries = {
  /** The import the start found cut short, or null (see `useBackupImportNotice`). */
  importNotice: (adapter: TandrelAdapter, userId: string | null) => {
    const notice = adapter.backup?.importNotice
    return queryOptions({
      queryKey: queryKeys.backupImportNotice(userId),
      queryFn: () => (notice && userId !== null ? notice(userId) : Promise.resolve(null)),
      enabled: notice !== undefined && userId !== null,
      staleTime: Infinity,
    })
  },
}

/**
 * The import the start found cut short, or null (desktop only; the answer
 * says `announce` the first time after that import).  Asked once a start:
 * it changes only with the next import, which refreshes it.
 */
export function useBackupImportNotice(userId: string | null) {
  return useQuery(backupQueries.importNotice(useAdapter(), userId))
}
