// What the frame's main pages ask for as they open, asked ahead while the
// program is idle after start: a page whose first answers are in the cache
// draws itself complete at once, instead of painting its whole area twice
// (the loading lines, then the rows), which in a view painted in software
// costs about as much as the page's own work.  The pages still ask again
// whatever they read afresh on every opening (the board, the calendar's
// month, the archive's figures), so what they show stays the backend's.

import type { QueryClient } from '@tanstack/react-query'
import type { TandrelAdapter } from './adapter'
import { actionQueries, BOARD_FIRST_QUERY } from './data/actions'
import { ARCHIVE_PAGE, archiveQueries } from './data/archive'
import { contactQueries } from './data/contacts'
import { eventQueries } from './data/events'
import { interactionQueries } from './data/interactions'
import { noteQueries } from './data/notes'
import { projectQueries } from './data/projects'
import { getMonthEnd, getMonthStart } from '../utils/dates'
import { SUGGEST_WITHIN_MS } from '../utils/dueRules'
import { longDate, timeBase } from '../utils/today'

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
      actionQueries.due(adapter, userId, base.windowEnd),
      eventQueries.until(adapter, userId, base.windowEnd),
      interactionQueries.recent(adapter, userId),
      projectQueries.listCounts(adapter, userId, {}),
      contactQueries.keepInTouchDue(adapter, userId, base.baseDay, SUGGEST_WITHIN_MS),
      noteQueries.recent(adapter, userId),
    ],
    [actionQueries.board(adapter, userId, BOARD_FIRST_QUERY), actionQueries.boardCounts(adapter, userId, 'all', ''), archiveQueries.counts(adapter, userId)],
    [eventQueries.month(adapter, userId, getMonthStart(month, 0), getMonthEnd(month, 0)), eventQueries.upcoming(adapter, userId, 'upcoming', 5)],
    [projectQueries.firstPage(adapter, userId), projectQueries.listCounts(adapter, userId, {})],
    [
      archiveQueries.summary(adapter, userId),
      archiveQueries.list(adapter, userId, 'action', ARCHIVE_PAGE),
      archiveQueries.list(adapter, userId, 'event', ARCHIVE_PAGE),
      archiveQueries.list(adapter, userId, 'project', ARCHIVE_PAGE),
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
