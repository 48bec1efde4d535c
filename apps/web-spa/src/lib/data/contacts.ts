// The contacts family: every query of a contact or of contact lists, and
// every change with what it refreshes.  A change to a contact refreshes the
// contact and every contact list of the user (the lists show its
// importance, cadence, avatar and tags); the scan below reads every contact
// of the user (or of one tag) page after page: pages of 200 follow the
// backend's cursor until has_more is false; rows are kept once by id, and a
// page that adds nothing new ends the scan.  Leaving the page aborts it.

import { keepPreviousData, queryOptions, useQueries, useQuery } from '@tanstack/react-query'
import {
  useAdapter,
  type Contact,
  type CreateContactInput,
  type ListContactsParams,
  type MediaItem,
  type TandrelAdapter,
  type UpdateContactInput,
  type UploadMediaInput,
} from '../adapter'
import { queryKeys } from '../adapter/query'
import { runWithConcurrency } from '../../utils/runWithConcurrency'
import { useChange, type Change, type RefreshContext } from './change'

const PAGE = 200

export async function scanContacts(
  adapter: TandrelAdapter,
  params: ListContactsParams,
  signal?: AbortSignal,
): Promise<Contact[]> {
  const seen = new Map<string, Contact>()
  let cursor: string | null = null
  for (;;) {
    if (signal?.aborted) throw new DOMException('aborted', 'AbortError')
    const page = await adapter.contacts.list({ ...params, limit: PAGE, cursor })
    let added = 0
    for (const c of page.items) {
      if (!seen.has(c.id)) {
        seen.set(c.id, c)
        added++
      }
    }
    if (!page.has_more || added === 0 || page.items.length === 0) break
    cursor = page.cursor
  }
  return [...seen.values()]
}

/** The key of every contact scan of the user, each under its filters after it. */
export const contactScansKey = (userId: string) => queryKeys.contacts(userId, 'all')

/** The scan under ["contacts", user id, "all", qualifiers]. */
export function useAllContacts(
  userId: string | null,
  params: Omit<ListContactsParams, 'user_id' | 'limit' | 'cursor'>,
  options: { enabled?: boolean } = {},
) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: [...contactScansKey(userId ?? ''), params],
    queryFn: ({ signal }) => scanContacts(adapter, { ...params, user_id: userId ?? undefined }, signal),
    enabled: !!userId && options.enabled !== false,
  })
}

/** One contact, under ["contact", id]. */
export function useContact(id: string, options: { enabled?: boolean; refetchOnMount?: 'always'; retry?: boolean | number } = {}) {
  const adapter = useAdapter()
  return useQuery({ queryKey: queryKeys.contact(id), queryFn: () => adapter.contacts.get(id), ...options })
}

/** Contacts fetched one by one (chosen contacts beyond a picker's first page); a failure is not retried. */
export function useContactsById(ids: readonly string[]) {
  const adapter = useAdapter()
  return useQueries({
    queries: ids.map((id) => ({ queryKey: queryKeys.contact(id), queryFn: () => adapter.contacts.get(id), retry: false })),
  })
}

/** The first page of the user's contacts, as pickers offer it, under ["contacts", user id]. */
export function useContactsFirstPage(userId: string | null, options: { enabled?: boolean } = {}) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: queryKeys.contacts(userId ?? ''),
    queryFn: () => adapter.contacts.list({ user_id: userId as string }),
    enabled: userId !== null && (options.enabled ?? true),
  })
}

/** The first five contacts whose keep-in-touch time falls before `within` ms from now, asked again each day. */
export function useKeepInTouchDue(userId: string, baseDay: number, within: number) {
  return useQuery(keepInTouchDueQuery(useAdapter(), userId, baseDay, within))
}

export function keepInTouchDueQuery(adapter: TandrelAdapter, userId: string, baseDay: number, within: number) {
  return queryOptions({
    queryKey: queryKeys.contacts(userId, 'keep-in-touch-due', baseDay),
    queryFn: () => adapter.contacts.keepInTouchDue({ before: new Date(Date.now() + within).toISOString(), limit: 5 }),
  })
}

/** The contacts list's filters the figures below follow. */
export interface ContactFilters {
  search: string | null
  tag_id: string | null
  importance: string | null
}

/**
 * The contacts list's true figures under its filters, counted by the
 * backend over every contact: the number passing them all, per importance
 * (and in all) those passing the search and the tag, per tag (and in all)
 * those passing the search and the importance.
 */
export function useContactListCounts(userId: string, filters: ContactFilters) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: queryKeys.contacts(userId, 'list-counts', filters),
    queryFn: () => adapter.contacts.listCounts({ user_id: userId, ...filters }),
    placeholderData: keepPreviousData,
    retry: false,
  })
}

/** How long a contact picker's text rests before the backend is asked. */
export const CONTACT_PICKER_DELAY_MS = 200

/**
 * The contacts a contact picker offers for its search text (as it settled
 * after typing): the first page while nothing is typed, else the first 20
 * of every contact whose nickname, name or company contains the text, asked
 * of the backend (rows shown meanwhile stay).  `empty`: the user has no
 * contact at all.
 */
export function useContactChoices(userId: string | null, text: string) {
  const adapter = useAdapter()
  const settled = text.trim()
  const first = useContactsFirstPage(userId)
  const found = useQuery({
    queryKey: queryKeys.contacts(userId ?? '', 'picker', settled),
    queryFn: () => adapter.contacts.list({ user_id: userId as string, search: settled, limit: 20 }),
    enabled: userId !== null && settled !== '',
    placeholderData: keepPreviousData,
  })
  // While the first search of a text is on its way, the first page stays
  // (the picker filters it by the typed text), so the list never says
  // "nothing matches" before the backend has answered.
  const items = settled === '' || !found.data ? (first.data?.items ?? []) : found.data.items
  return { items, empty: first.isSuccess && (first.data?.items ?? []).length === 0 }
}

/** Contacts matching a search text (a picker's search), under ["contact-search", text, user id]. */
export function useContactSearch(userId: string, text: string, options: { enabled?: boolean } = {}) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: queryKeys.contactSearch(text, userId),
    queryFn: () => adapter.search.query(userId, text, 20),
    enabled: options.enabled,
  })
}

/** After a contact changed (`id`, or none after a create or delete): the contact and every contact list of the user. */
export function refreshContact({ client, userId }: RefreshContext, id: string | null): Promise<unknown> {
  return Promise.all([
    id ? client.invalidateQueries({ queryKey: queryKeys.contact(id) }) : null,
    userId ? client.invalidateQueries({ queryKey: queryKeys.contacts(userId) }) : null,
  ])
}

const createContact: Change<[CreateContactInput], Contact> = {
  call: (adapter, input) => adapter.contacts.create(input),
  refresh: (ctx, _created, input) => refreshContact({ ...ctx, userId: input.user_id }, null),
}

const importContacts: Change<[inputs: readonly CreateContactInput[], lanes: number, onEach: () => void], PromiseSettledResult<Contact>[]> = {
  call: (adapter, inputs, lanes, onEach) =>
    runWithConcurrency(inputs, lanes, async (input) => {
      const created = await adapter.contacts.create(input)
      onEach()
      return created
    }),
  refresh: (ctx, _outcomes, inputs) => refreshContact({ ...ctx, userId: inputs[0]?.user_id ?? ctx.userId }, null),
}

const updateContact: Change<[UpdateContactInput], Contact> = {
  call: (adapter, input) => adapter.contacts.update(input),
  refresh: (ctx, _saved, input) => refreshContact(ctx, input.id),
}

// The reload brings the new storage key and with it the new address.
const uploadAvatar: Change<[Omit<UploadMediaInput, 'kind' | 'owner_type'>], MediaItem> = {
  call: (adapter, input) => adapter.media.upload({ ...input, kind: 'avatar', owner_type: 'contact' }),
  refresh: (ctx, _stored, input) => refreshContact(ctx, input.owner_id),
}

const deleteContact: Change<[id: string], void> = {
  call: (adapter, id) => adapter.contacts.delete(id),
  refresh: (ctx) => refreshContact(ctx, null),
}

/** Creates a contact, then refreshes the user's contact lists. */
export const useCreateContact = () => useChange(createContact)
/** Creates many contacts a few at a time (an import), `onEach` after each row; the lists are refreshed once, after the last. */
export const useImportContacts = () => useChange(importContacts)
/** Saves fields of a contact, then refreshes it and the user's contact lists. */
export const useUpdateContact = () => useChange(updateContact)
/** Stores a new avatar picture of a contact, then refreshes it and the lists. */
export const useUploadAvatar = () => useChange(uploadAvatar)
/** Deletes a contact, then refreshes the user's contact lists. */
export const useDeleteContact = () => useChange(deleteContact)
