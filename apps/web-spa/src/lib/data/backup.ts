// A restored backup brings rows of every kind it holds back at once: the
// refresh after it.  And what the start found of an import cut short.

import { useQuery, type QueryClient } from '@tanstack/react-query'
import { useAdapter } from '../adapter'

const IMPORT_NOTICE = ['backup-import-notice']
// Reminders and settings have no cached query: their readers ask anew.
const RESTORED = [['contacts'], ['tags'], ['events'], ['interactions'], ['actions'], IMPORT_NOTICE]

/** After a backup was restored: every list of what a backup holds. */
export function refreshAfterRestore(client: QueryClient, _userId: string): Promise<unknown> {
  return Promise.all(RESTORED.map((k) => client.invalidateQueries({ queryKey: k })))
}

/**
 * The import the start found cut short, or null (desktop only; the answer
 * says `announce` the first time after that import).  Asked once a start:
 * it changes only with the next import, which refreshes it.
 */
export function useBackupImportNotice(userId: string | null) {
  const adapter = useAdapter()
  const notice = adapter.backup?.importNotice
  return useQuery({
    queryKey: [...IMPORT_NOTICE, userId],
    queryFn: () => (notice && userId !== null ? notice(userId) : Promise.resolve(null)),
    enabled: notice !== undefined && userId !== null,
    staleTime: Infinity,
  })
}
