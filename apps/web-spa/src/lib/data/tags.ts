// The tags family: the user's tags, and every change with what it
// refreshes: the tag lists and the contact scans that count tags.

import { useQuery } from '@tanstack/react-query'
import { useAdapter, type CreateTagInput, type Tag } from '../adapter'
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
  refresh: (ctx) => refreshTags(ctx),
}

/** Creates a tag, then refreshes the tag lists and the contact scans. */
export const useCreateTag = () => useChange(createTag)
/** Deletes a tag, then refreshes the tag lists and the contact scans. */
export const useDeleteTag = () => useChange(deleteTag)
