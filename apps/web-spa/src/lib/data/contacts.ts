// The contacts family: every query of a contact or of contact lists, and
// every change with the kinds it writes (whose rows show on every page
// that names a contact: kinds.ts).  The scan below reads every contact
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
import { useChange, useRefreshedWith, type Change } from './change'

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

/** The contacts list's filters the figures below follow. */
export interface ContactFilters {
  search: string | null
  tag_id: string | null
  importance: string | null
}

/** What a contact scan passes on to the backend (the scan pages through every row itself). */
export type ScanParams = Omit<ListContactsParams, 'user_id' | 'limit' | 'cursor'>

/** The contacts family's queries; `lists` and `scans` are the keys that reach many of them. */
export const contactQueries = {
  /** Every contact list of the user. */
  lists: (userId: string) => queryKeys.contacts(userId),
  /** Every contact scan of the user, each under its filters after it. */
  scans: (userId: string) => queryKeys.contacts(userId, 'all'),
  /** Every contact of the user passing `params`, read by a scan. */
  scan: (adapter: TandrelAdapter, userId: string | null, params: ScanParams) =>
    queryOptions({
      queryKey: queryKeys.contacts(userId ?? '', 'all', params),
      queryFn: ({ signal }) => scanContacts(adapter, { ...params, user_id: userId ?? undefined }, signal),
      enabled: !!userId,
    }),
  /** One contact. */
  detail: (adapter: TandrelAdapter, id: string) => queryOptions({ queryKey: queryKeys.contact(id), queryFn: () => adapter.contacts.get(id) }),
  /** The first page of the user's contacts, as pickers offer it. */
  firstPage: (adapter: TandrelAdapter, userId: string | null) =>
    queryOptions({
      queryKey: queryKeys.contacts(userId ?? ''),
      queryFn: () => adapter.contacts.list({ user_id: userId as string }),
      enabled: userId !== null,
    }),
  /** The first five contacts whose keep-in-touch time falls before `within` ms from now, asked again each day. */
  keepInTouchDue: (adapter: TandrelAdapter, userId: string, baseDay: number, within: number) =>
    queryOptions({
      queryKey: queryKeys.contacts(userId, 'keep-in-touch-due', baseDay),
      queryFn: () => adapter.contacts.keepInTouchDue({ before: new Date(Date.now() + within).toISOString(), limit: 5 }),
    }),
  /** The contacts list's figures under its filters. */
  listCounts: (adapter: TandrelAdapter, userId: string, filters: ContactFilters) =>
    queryOptions({
      queryKey: queryKeys.contacts(userId, 'list-counts', filters),
      queryFn: () => adapter.contacts.listCounts({ user_id: userId, ...filters }),
      placeholderData: keepPreviousData,
      retry: false,
    }),
  /** The first 20 contacts whose nickname, name or company contains the settled text (rows shown meanwhile stay). */
  picker: (adapter: TandrelAdapter, userId: string | null, settled: string) =>
    queryOptions({
      queryKey: queryKeys.contacts(userId ?? '', 'picker', settled),
      queryFn: () => adapter.contacts.list({ user_id: userId as string, search: settled, limit: 20 }),
      enabled: userId !== null && settled !== '',
      placeholderData: keepPreviousData,
    }),
  /** Contacts matching a search text (a picker's search). */
  search: (adapter: TandrelAdapter, userId: string, text: string) =>
    queryOptions({ queryKey: queryKeys.contactSearch(text, userId), queryFn: () => adapter.search.query(userId, text, 20) }),
}

/** The scan under ["contacts", user id, "all", qualifiers]. */
export function useAllContacts(userId: string | null, params: ScanParams, options: { enabled?: boolean } = {}) {
  const query = contactQueries.scan(useAdapter(), userId, params)
  return useQuery({ ...query, enabled: query.enabled && options.enabled !== false })
}

/** One contact, under ["contact", id]. */
export function useContact(id: string, options: { enabled?: boolean; refetchOnMount?: 'always'; retry?: boolean | number } = {}) {
  return useQuery({ ...contactQueries.detail(useAdapter(), id), ...options })
}

/** Contacts fetched one by one (chosen contacts beyond a picker's first page); a failure is not retried. */
export function useContactsById(ids: readonly string[]) {
  const adapter = useAdapter()
  return useQueries({ queries: ids.map((id) => ({ ...contactQueries.detail(adapter, id), retry: false })) })
}

/** The first page of the user's contacts, as pickers offer it, under ["contacts", user id]. */
export function useContactsFirstPage(userId: string | null, options: { enabled?: boolean } = {}) {
  const query = contactQueries.firstPage(useAdapter(), userId)
  return useQuery({ ...query, enabled: query.enabled && (options.enabled ?? true) })
}

/** The first five contacts whose keep-in-touch time falls before `within` ms from now, asked again each day. */
export function useKeepInTouchDue(userId: string, baseDay: number, within: number) {
  return useQuery(contactQueries.keepInTouchDue(useAdapter(), userId, baseDay, within))
}

/**
 * The contacts list's true figures under its filters, counted by the
 * backend over every contact: the number passing them all, per importance
 * (and in all) those passing the search and the tag, per tag (and in all)
 * those passing the search and the importance.
 */
export function useContactListCounts(userId: string, filters: ContactFilters) {
  return useQuery(contactQueries.listCounts(useAdapter(), userId, filters))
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
  const settled = text.trim()
  const first = useContactsFirstPage(userId)
  const found = useQuery(contactQueries.picker(useAdapter(), userId, settled))
  // While the first search of a text is on its way, the first page stays
  // (the picker filters it by the typed text), so the list never says
  // "nothing matches" before the backend has answered.
  const items = settled === '' || !found.data ? (first.data?.items ?? []) : found.data.items
  return { items, empty: first.isSuccess && (first.data?.items ?? []).length === 0 }
}

/** Contacts matching a search text (a picker's search), under ["contact-search", text, user id]. */
export function useContactSearch(userId: string, text: string, options: { enabled?: boolean } = {}) {
  return useQuery({ ...contactQueries.search(useAdapter(), userId, text), enabled: options.enabled })
}

const createContact: Change<[CreateContactInput], Contact> = {
  call: (adapter, input) => adapter.contacts.create(input),
  writes: ['contact'],
}

const importContacts: Change<[inputs: readonly CreateContactInput[], lanes: number, onEach: () => void], PromiseSettledResult<Contact>[]> = {
  call: (adapter, inputs, lanes, onEach) =>
    runWithConcurrency(inputs, lanes, async (input) => {
      const created = await adapter.contacts.create(input)
      onEach()
      return created
    }),
  writes: ['contact'],
}

const updateContact: Change<[UpdateContactInput], Contact> = {
  call: (adapter, input) => adapter.contacts.update(input),
  writes: ['contact'],
}

// The reload brings the new storage key and with it the new address.
const uploadAvatar: Change<[Omit<UploadMediaInput, 'kind' | 'owner_type'>], MediaItem> = {
  call: (adapter, input) => adapter.media.upload({ ...input, kind: 'avatar', owner_type: 'contact' }),
  writes: ['media', 'contact'],
}

// A deleted contact's tags and project places go with it.
const deleteContact: Change<[id: string], void> = {
  call: (adapter, id) => adapter.contacts.delete(id),
  writes: ['contact', 'contact_tag', 'project_contact'],
}

/** The contacts family's changes. */
export const contactChanges = { createContact, importContacts, updateContact, uploadAvatar, deleteContact }

/** The contacts list's pages (kept by the page): `onRefresh` whenever the user's contacts are refreshed (a save, a sync pass, a restore). */
export function useContactsRefreshed(userId: string, onRefresh: () => unknown) {
  useRefreshedWith(contactQueries.lists(userId), onRefresh, true)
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
