// The archive: what is archived, how much, and the changes that bring rows
// back or put old ones away.  Each writes actions, events or projects, and
// refreshes every list their rows leave or join (kinds.ts: the archive's
// own among them); after a failure part way through, what did change is
// shown too.

import { keepPreviousData, queryOptions, useQuery } from '@tanstack/react-query'
import { useAdapter, type ArchiveEntity, type ArchivedItem, type TandrelAdapter } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change } from './change'

/**
 * Rows an archive section shows at first and adds with each "加载更多": a
 * screenful or two, so a year of archived rows does not draw a thousand
 * cards before the page shows (the header keeps the true totals).
 */
export const ARCHIVE_PAGE = 50

/** One kind's archived rows, most recently archived first: the first `limit`, or all for a negative limit. */
export async function loadArchived(
  adapter: TandrelAdapter,
  userId: string,
  entity: ArchiveEntity,
  limit = ARCHIVE_PAGE,
): Promise<ArchivedItem[]> {
  const rows = await adapter.archive.list(userId, entity, { limit })
  return rows.filter((r) => !!r.archived_at).map((r) => ({ id: r.id, title: r.title ?? '', archived_at: r.archived_at }))
}

/** The archive's queries, each read again whenever a page that shows it opens. */
export const archiveQueries = {
  /** How many rows of each kind are archived. */
  counts: (adapter: TandrelAdapter, userId: string) =>
    queryOptions({ queryKey: queryKeys.archive('counts', userId), queryFn: () => adapter.archive.counts(userId), refetchOnMount: 'always' }),
  /** The archive's totals and last-30-days figures per kind. */
  summary: (adapter: TandrelAdapter, userId: string) =>
    queryOptions({
      queryKey: queryKeys.archive('summary', userId),
      queryFn: () => adapter.archive.summary(userId),
      staleTime: 0,
      refetchOnMount: 'always',
    }),
  /** One kind's first `limit` archived rows; a larger limit keeps the rows shown meanwhile. */
  list: (adapter: TandrelAdapter, userId: string, entity: ArchiveEntity, limit: number) =>
    queryOptions({
      queryKey: queryKeys.archive('list', userId, entity, limit),
      queryFn: () => loadArchived(adapter, userId, entity, limit),
      staleTime: 0,
      refetchOnMount: 'always',
      placeholderData: keepPreviousData,
    }),
}

/** How many rows of each kind are archived, read again whenever a page that shows them opens. */
export function useArchiveCounts(userId: string, options: { staleTime?: number } = {}) {
  return useQuery({ ...archiveQueries.counts(useAdapter(), userId), ...options })
}

/** The archive's totals and last-30-days figures per kind, read again on every visit. */
export function useArchiveSummary(userId: string) {
  return useQuery(archiveQueries.summary(useAdapter(), userId))
}

/** One kind's first `limit` archived rows; a larger limit keeps the rows shown meanwhile. */
export function useArchivedList(userId: string, entity: ArchiveEntity, limit: number) {
  return useQuery(archiveQueries.list(useAdapter(), userId, entity, limit))
}

// Archiving and bringing back write actions, events and projects.
const ARCHIVED_KINDS = ['action', 'event', 'project'] as const

async function unarchive(adapter: TandrelAdapter, entity: ArchiveEntity, id: string) {
  if (entity === 'action') await adapter.actions.update({ id, archived_at: null })
  else if (entity === 'event') await adapter.events.update({ id, archived_at: null })
  else await adapter.projects.update({ id, archived_at: null })
}

const unarchiveOne: Change<[entity: ArchiveEntity, id: string], void> = {
  call: (adapter, entity, id) => unarchive(adapter, entity, id),
  writes: ARCHIVED_KINDS,
}

// The whole list as it stands now, one row after another; a failure stops there.
const unarchiveAll: Change<[userId: string, entity: ArchiveEntity], void> = {
  call: async (adapter, userId, entity) => {
    const rows = await loadArchived(adapter, userId, entity, -1)
    for (const r of rows) await unarchive(adapter, entity, r.id)
  },
  writes: ARCHIVED_KINDS,
  refreshAfterFailure: true,
}

const unarchiveRecent: Change<[userId: string, entity: ArchiveEntity], { unarchived: number }> = {
  call: (adapter, userId, entity) => adapter.archive.bulkUnarchive(userId, entity),
  writes: ARCHIVED_KINDS,
  refreshAfterFailure: true,
}

const sweep: Change<[userId: string], { archived: number }> = {
  call: (adapter, userId) => adapter.archive.sweep(userId),
  writes: ARCHIVED_KINDS,
}

/** The archive's changes. */
export const archiveChanges = { unarchiveOne, unarchiveAll, unarchiveRecent, sweep }

/** Brings one archived row back. */
export const useUnarchiveOne = () => useChange(unarchiveOne)
/** Brings every archived row of a kind back, one after another. */
export const useUnarchiveAll = () => useChange(unarchiveAll)
/** Brings back the rows of a kind archived in the last 30 days. */
export const useUnarchiveRecent = () => useChange(unarchiveRecent)
/** Archives what the rules say is old now. */
export const useArchiveSweep = () => useChange(sweep)
