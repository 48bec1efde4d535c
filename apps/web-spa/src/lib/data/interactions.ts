// The interactions family: the queries of interactions, and every change
// with the kinds it writes (kinds.ts: every page their rows show on).

import { keepPreviousData, queryOptions, useQuery } from '@tanstack/react-query'
import { useAdapter, type CreateInteractionInput, type Interaction, type TandrelAdapter, type UpdateInteractionInput } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change } from './change'

/** The interactions family's queries; `lists` is the key that reaches every interaction list of a user. */
export const interactionQueries = {
  /** Every interaction list of the user. */
  lists: (userId: string) => queryKeys.interactions(userId),
  /** One interaction. */
  detail: (adapter: TandrelAdapter, id: string) =>
    queryOptions({ queryKey: queryKeys.interaction(id), queryFn: () => adapter.interactions.get(id) }),
  /** The latest `limit` interactions with a contact, and one more when more follow. */
  ofContact: (adapter: TandrelAdapter, userId: string | null, contactId: string, limit: number) =>
    queryOptions({
      queryKey: queryKeys.interactions(userId ?? '', 'for-contact', contactId, limit),
      // One row more than shown tells whether more follow.
      queryFn: () => adapter.interactions.list({ user_id: userId!, contact_id: contactId, limit: limit + 1 }),
      enabled: !!userId,
      placeholderData: keepPreviousData,
    }),
  /** The 20 latest interactions of the user, for the today page. */
  recent: (adapter: TandrelAdapter, userId: string) =>
    queryOptions({
      queryKey: queryKeys.interactions(userId, 'recent-for-today'),
      queryFn: () => adapter.interactions.list({ user_id: userId, limit: 20 }),
    }),
}

/** One interaction, under ["interaction", id]. */
export function useInteraction(id: string) {
  return useQuery(interactionQueries.detail(useAdapter(), id))
}

/** The latest `limit` interactions with a contact, and one more when more follow. */
export function useContactInteractions(userId: string | null, contactId: string, limit: number) {
  return useQuery(interactionQueries.ofContact(useAdapter(), userId, contactId, limit))
}

/** The 20 latest interactions of the user, for the today page. */
export function useRecentInteractions(userId: string) {
  return useQuery(interactionQueries.recent(useAdapter(), userId))
}

// An interaction moves its contact's last interaction and keep-in-touch
// time, which the kinds table's interaction rows feed.
const createInteraction: Change<[CreateInteractionInput], Interaction> = {
  call: (adapter, input) => adapter.interactions.create(input),
  writes: ['interaction', 'contact', 'reminder'],
}

const updateInteraction: Change<[UpdateInteractionInput, contactId: string | null | undefined], Interaction> = {
  call: (adapter, input) => adapter.interactions.update(input),
  writes: ['interaction', 'contact', 'reminder'],
}

const deleteInteraction: Change<[id: string, contactId: string | null | undefined], void> = {
  call: (adapter, id) => adapter.interactions.delete(id),
  writes: ['interaction', 'contact', 'reminder'],
}

/** The interactions family's changes. */
export const interactionChanges = { createInteraction, updateInteraction, deleteInteraction }

/** Logs an interaction, then refreshes what it moves and the searches. */
export const useCreateInteraction = () => useChange(createInteraction)
/** Saves fields of an interaction of `contactId`, then refreshes what it moves. */
export const useUpdateInteraction = () => useChange(updateInteraction)
/** Deletes an interaction of `contactId`, then refreshes what it moved. */
export const useDeleteInteraction = () => useChange(deleteInteraction)
