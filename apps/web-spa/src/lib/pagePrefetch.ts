// What the frame's main pages ask for as they open, asked ahead while the
// program is idle after start: a page whose first answers are in the cache
// draws itself complete at once, instead of painting its whole area twice
// (the loading lines, then the rows), which in a view painted in software
// costs about as much as the page's own work.  The pages still ask again
// whatever they read afresh on every opening (the board, the calendar's
// month, the archive's figures), so what they show stays the backend's.

import type { QueryClient } from '@tanstack/react-query'
import type { TandrelAdapter } from './adapter'
import { BOARD_FIRST_QUERY, boardActionsQuery, boardCountsQuery, dueActionsQuery } from './data/actions'
import { ARCHIVE_PAGE, archiveCountsQuery, archivedListQuery, archiveSummaryQuery } from './data/archive'
import { keepInTouchDueQuery } from './data/contacts'
import { eventsUntilQuery, monthEventsQuery, upcomingEventsQuery } from './data/events'
import { recentInteractionsQuery } from './data/interactions'
import { recentNotesQuery } from './data/notes'
import { activeProjectsQuery, projectsForTodayQuery } from './data/projects'
import { getMonthEnd, getMonthStart } from './dates'
import { SUGGEST_WITHIN_MS } from './dueRules'
import { longDate, timeBase } from './today'

/** Query options as the data modules make them (what prefetchQuery takes). */
type PageQuery = Parameters<QueryClient['prefetchQuery']>[0]

/**
 * The queries each main page asks for as it opens, at `now`: today, the
 * actions board, the calendar's month, the projects list and the archive,
 * in that order.
 */
export function pageQueries(adapter: TandrelAdapter, userId: string, now: number): PageQuery[][] {
  const base = timeBase(now)
  const month = new Date(now)
  return [
    [
      dueActionsQuery(adapter, userId, base.windowEnd),
      eventsUntilQuery(adapter, userId, base.windowEnd),
      recentInteractionsQuery(adapter, userId),
      projectsForTodayQuery(adapter, userId),
      keepInTouchDueQuery(adapter, userId, base.baseDay, SUGGEST_WITHIN_MS),
      recentNotesQuery(adapter, userId),
    ],
    [boardActionsQuery(adapter, userId, BOARD_FIRST_QUERY), boardCountsQuery(adapter, userId, 'all', ''), archiveCountsQuery(adapter, userId)],
    [monthEventsQuery(adapter, userId, getMonthStart(month, 0), getMonthEnd(month, 0)), upcomingEventsQuery(adapter, userId, 'upcoming', 5)],
    [activeProjectsQuery(adapter, userId)],
    [
      archiveSummaryQuery(adapter, userId),
      archivedListQuery(adapter, userId, 'action', ARCHIVE_PAGE),
      archivedListQuery(adapter, userId, 'event', ARCHIVE_PAGE),
      archivedListQuery(adapter, userId, 'project', ARCHIVE_PAGE),
    ],
  ] as PageQuery[][]
}

/**
 * One loader per main page for `prefetchWhenIdle`: each puts the page's
 * first answers into the cache (a fresh answer there is not asked again),
 * read at the time it runs.  Today's dates are formatted once first, so
 * the date formatting data is loaded before the page needs it.
 */
export function pagePrefetchLoaders(client: QueryClient, adapter: TandrelAdapter, userId: string): (() => Promise<unknown>)[] {
  const loaders: (() => Promise<unknown>)[] = [() => Promise.resolve(longDate(Date.now()))]
  const pages = pageQueries(adapter, userId, 0).length
  for (let i = 0; i < pages; i++) {
    loaders.push(() => Promise.all(pageQueries(adapter, userId, Date.now())[i].map((q) => client.prefetchQuery(q))))
  }
  return loaders
}
