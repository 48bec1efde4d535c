// The events family: the queries of events, and every change with the kinds
// it writes (kinds.ts: every page event rows show on); a saved event is
// also put on its own page at once.

import { keepPreviousData, queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query'
import { useAdapter, type CreateEventInput, type Event, type TandrelAdapter, type UpdateEventInput } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useUserId } from './start'
import { refreshAfterChange, useChange, type Change, type RefreshContext } from './change'

type EventsPageName = 'upcoming' | 'upcoming-for-today'

/** The events family's queries; `lists` is the key that reaches every event list of a user. */
export const eventQueries = {
  /** Every event list of the user (the calendar, a contact's, the today page's). */
  lists: (userId: string) => queryKeys.events(userId),
  /** One event. */
  detail: (adapter: TandrelAdapter, id: string) => queryOptions({ queryKey: queryKeys.event(id), queryFn: () => adapter.events.get(id) }),
  /**
   * Something read about an event (its participants), kept under the event's
   * key so the event's changes refresh it, and read again on every visit.
   * Never fresh: a page that enables it only after mounting (the edit form
   * waits for the event) still reads it then, even while another page's copy
   * would count as fresh.
   */
  part: <T>(id: string, part: string, load: () => Promise<T>) =>
    queryOptions({ queryKey: queryKeys.event(id, part), queryFn: load, refetchOnMount: 'always', staleTime: 0 }),
  /** Every event of the month from `start` to `end`: each that starts in it or runs into it. */
  month: (adapter: TandrelAdapter, userId: string, start: Date, end: Date) =>
    queryOptions({
      // The month by its start: a calendar left open asks for the new month at its turn.
      queryKey: queryKeys.events(userId, 'by-month', start.getTime(), 'with-archived'),
      // Every event of the month, the archived ones too (the sweep archives
      // each a day after it ends); a negative limit returns every row.  An
      // event begun before the month that ends in it belongs to the month too.
      queryFn: () =>
        adapter.events.list({
          user_id: userId,
          ends_after: start.toISOString(),
          start_before: end.toISOString(),
          archived: 'all',
          limit: -1,
        }),
      refetchOnMount: 'always',
    }),
  /**
   * The today page's events: every one not archived that starts from now
   * until `windowEnd` (exclusive), earliest first, so that its counter counts
   * them all.  The window is in the key, so a new day asks again.
   */
  until: (adapter: TandrelAdapter, userId: string, windowEnd: number) =>
    queryOptions({
      queryKey: queryKeys.events(userId, 'upcoming-for-today', windowEnd),
      queryFn: () =>
        adapter.events.list({
          user_id: userId,
          start_after: new Date().toISOString(),
          start_before: new Date(windowEnd - 1).toISOString(),
          archived: 'false',
          limit: -1,
        }),
    }),
  /** The next `limit` events, under a name per page that shows them. */
  upcoming: (adapter: TandrelAdapter, userId: string, name: EventsPageName, limit: number) =>
    queryOptions({ queryKey: queryKeys.events(userId, name), queryFn: () => adapter.events.upcoming(userId, limit) }),
  /**
   * A contact's events, its past (archived) ones too: every event it takes
   * part in, newest first, the first `limit` and one more when more follow.
   */
  ofContact: (adapter: TandrelAdapter, userId: string | null, contactId: string, limit: number) =>
    queryOptions({
      queryKey: queryKeys.events(userId ?? '', 'for-contact', contactId, 'history', limit),
      // One row more than shown tells whether more follow.
      queryFn: () => adapter.events.list({ user_id: userId!, contact_id: contactId, archived: 'all', order: 'newest', limit: limit + 1 }),
      enabled: !!userId,
      placeholderData: keepPreviousData,
    }),
  /** A project's first `limit` events, its past (archived) ones too, newest first; a larger limit keeps the rows shown meanwhile. */
  ofProject: (adapter: TandrelAdapter, userId: string | null, projectId: string, limit: number) =>
    queryOptions({
      queryKey: queryKeys.projectEvents(projectId, 'history', limit),
      queryFn: () => adapter.events.list({ user_id: userId!, project_id: projectId, archived: 'all', order: 'newest', limit }),
      enabled: !!userId,
      placeholderData: keepPreviousData,
    }),
}

/** One event, under ["event", id]. */
export function useEvent(id: string, options: { enabled?: boolean; refetchOnMount?: 'always' } = {}) {
  return useQuery({ ...eventQueries.detail(useAdapter(), id), ...options })
}

/** Something read about an event, under the event's key (see `eventQueries.part`). */
export function useEventPart<T>(id: string, part: string, load: () => Promise<T>, enabled: boolean) {
  return useQuery({ ...eventQueries.part(id, part, load), enabled })
}

/** Every event of the month from `start` to `end`: each that starts in it or runs into it. */
export function useMonthEvents(userId: string, start: Date, end: Date) {
  return useQuery(eventQueries.month(useAdapter(), userId, start, end))
}

/** The today page's events from now until `windowEnd` (exclusive). */
export function useEventsUntil(userId: string, windowEnd: number) {
  return useQuery(eventQueries.until(useAdapter(), userId, windowEnd))
}

/** The next `limit` events, under a name per page that shows them. */
export function useUpcomingEvents(userId: string, name: EventsPageName, limit: number, options: { refetchOnMount?: 'always' } = {}) {
  return useQuery({ ...eventQueries.upcoming(useAdapter(), userId, name, limit), ...options })
}

/** A contact's events, its past ones too, newest first. */
export function useContactEvents(userId: string | null, contactId: string, limit: number) {
  return useQuery(eventQueries.ofContact(useAdapter(), userId, contactId, limit))
}

/** A project's first `limit` events, its past ones too, newest first. */
export function useProjectEvents(userId: string | null, projectId: string, limit: number) {
  return useQuery(eventQueries.ofProject(useAdapter(), userId, projectId, limit))
}

/** A saved event is shown at once by its page. */
const showSaved = ({ client, adapter }: RefreshContext, saved: Event) => client.setQueryData(eventQueries.detail(adapter, saved.id).queryKey, saved)

/** The part of a save that follows the event's own call (its participant links). */
type AfterSave = (saved: Event) => Promise<void>

// An event's participants are links of their own.
const createEvent: Change<[CreateEventInput, after?: AfterSave], Event> = {
  call: async (adapter, input, after) => {
    const created = await adapter.events.create(input)
    if (after) await after(created)
    return created
  },
  writes: ['event', 'entity_link'],
  exact: showSaved,
}

const updateEvent: Change<[UpdateEventInput, after?: AfterSave], Event> = {
  call: async (adapter, input, after) => {
    const saved = await adapter.events.update(input)
    if (after) await after(saved)
    return saved
  },
  writes: ['event', 'entity_link'],
  exact: showSaved,
}

const deleteEvent: Change<[id: string], void> = {
  call: (adapter, id) => adapter.events.delete(id),
  writes: ['event', 'entity_link'],
}

/** The events family's changes. */
export const eventChanges = { createEvent, updateEvent, deleteEvent }

/** Creates an event; `after` runs before the refresh, and its failure leaves the refresh out. */
export const useCreateEvent = () => useChange(createEvent)
/** Saves fields of an event; `after` runs before the refresh, and its failure leaves the refresh out. */
export const useUpdateEvent = () => useChange(updateEvent)

/** Deleting an event as a mutation (its state shows on the page); `onDeleted` follows the refresh. */
export function useDeleteEvent(onDeleted?: () => void) {
  const adapter = useAdapter()
  const client = useQueryClient()
  const userId = useUserId()
  return useMutation({
    mutationFn: (id: string) => deleteEvent.call(adapter, id),
    onSuccess: async (_done, id) => {
      await refreshAfterChange({ client, adapter, userId }, deleteEvent, undefined, id)
      onDeleted?.()
    },
  })
}
