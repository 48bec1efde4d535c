// Every contact of the user (or of one tag), read page after page.  Pages
// of 200 follow the backend's cursor until has_more is false; rows are kept
// once by id, and a page that adds nothing new ends the scan.  Leaving the
// page aborts it.

import { useQuery } from '@tanstack/react-query'
import { useAdapter, type Contact, type ListContactsParams, type TandrelAdapter } from '../adapter'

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

/** The scan under ["contacts", user id, "all", qualifiers]. */
export function useAllContacts(userId: string | null, params: Omit<ListContactsParams, 'user_id' | 'limit' | 'cursor'>) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: ['contacts', userId ?? '', 'all', params],
    queryFn: ({ signal }) => scanContacts(adapter, { ...params, user_id: userId ?? undefined }, signal),
    enabled: !!userId,
  })
}
