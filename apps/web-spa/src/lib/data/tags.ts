// The tags family: the user's tags, and every change with what it
// refreshes: the tag lists and the contact scans that count tags; a
// deleted tag also leaves every cached contact and contact list.

import { useQuery } from '@tanstack/react-query'
import { useAdapter, type Contact, type CreateTagInput, type Tag } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change, type RefreshContext } from './change'

/** The user's tags, under ["tags", user id]. */
export function useTags(userId: string | null) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: queryKeys.tags(userId ?? ''),
    queryFn: () => adapter.tags.list(userId as string),
    enabled: userId !== null,
  })
}

function refreshTags({ client, userId }: RefreshContext) {
  return Promise.all([
    client.invalidateQueries({ queryKey: ['tags'] }),
    userId ? client.invalidateQueries({ queryKey: queryKeys.contacts(userId, 'all') }) : null,
  ])
}

const createTag: Change<[CreateTagInput], Tag> = {
  call: (adapter, input) => adapter.tags.create(input),
  refresh: (ctx, _tag, input) => refreshTags({ ...ctx, userId: input.user_id }),
}

const deleteTag: Change<[id: string], void> = {
  call: (adapter, id) => adapter.tags.delete(id),
  refresh: (ctx, _done, id) => {
    // Every cached contact loses the tag at once (a page visited before
    // shows it no more when returned to), then the lists are read again.
    ctx.client.setQueriesData<Contact>({ queryKey: ['contact'] }, (c) =>
      c && Array.isArray(c.tags) ? { ...c, tags: c.tags.filter((t) => t.id !== id) } : c,
    )
    return Promise.all([
      refreshTags(ctx),
      ctx.client.invalidateQueries({ queryKey: ['contacts'] }),
      ctx.client.invalidateQueries({ queryKey: ['contact'] }),
    ])
  },
}

/** Creates a tag, then refreshes the tag lists and the contact scans. */
export const useCreateTag = () => useChange(createTag)
/** Deletes a tag, takes it off the cached contacts, then refreshes the tag and contact lists. */
export const useDeleteTag = () => useChange(deleteTag)
