// The interactions family: the queries of interactions, and every change
// with what it refreshes.  An interaction moves its contact's last
// interaction and keep-in-touch countdown, so a change refreshes the
// interaction lists, the contact, the contact lists and the reminders; a
// new one may also match an open search.

import { keepPreviousData, queryOptions, useQuery } from '@tanstack/react-query'
import { useAdapter, type CreateInteractionInput, type Interaction, type TandrelAdapter, type UpdateInteractionInput } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change, type RefreshContext } from './change'
import { refreshContact } from './contacts'
import { refreshSearches } from './search'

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

/** After an interaction (`id`, none after a create or delete) of `contactId` (when it has one) changed. */
function refreshInteraction(ctx: RefreshContext, contactId: string | null | undefined, id: string | null) {
  const { client, adapter, userId } = ctx
  return Promise.all([
    userId ? client.invalidateQueries({ queryKey: interactionQueries.lists(userId) }) : null,
    id ? client.invalidateQueries({ queryKey: interactionQueries.detail(adapter, id).queryKey }) : null,
    contactId ? refreshContact(ctx, contactId) : null,
  ])
}

const createInteraction: Change<[CreateInteractionInput], Interaction> = {
  call: (adapter, input) => adapter.interactions.create(input),
  refresh: (ctx, _created, input) =>
    Promise.all([refreshInteraction({ ...ctx, userId: input.user_id }, input.contact_id, null), refreshSearches(ctx.client)]),
}

const updateInteraction: Change<[UpdateInteractionInput, contactId: string | null | undefined], Interaction> = {
  call: (adapter, input) => adapter.interactions.update(input),
  refresh: (ctx, _saved, input, contactId) => refreshInteraction(ctx, contactId, input.id),
}

const deleteInteraction: Change<[id: string, contactId: string | null | undefined], void> = {
  call: (adapter, id) => adapter.interactions.delete(id),
  refresh: (ctx, _done, _id, contactId) => refreshInteraction(ctx, contactId, null),
}

/** Logs an interaction, then refreshes what it moves and the searches. */
export const useCreateInteraction = () => useChange(createInteraction)
/** Saves fields of an interaction of `contactId`, then refreshes what it moves. */
export const useUpdateInteraction = () => useChange(updateInteraction)
/** Deletes an interaction of `contactId`, then refreshes what it moved. */
export const useDeleteInteraction = () => useChange(deleteInteraction)
