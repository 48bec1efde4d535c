// The tags family: the user's tags, and every change with the kinds it
// writes (kinds.ts: the tag lists, the contacts and members that show
// tags, the searches that find them by tag); a renamed tag takes its new
// name and colour on every cached contact and project member at once, and a
// deleted tag leaves them.

import { queryOptions, useQuery } from '@tanstack/react-query'
import { useAdapter, type Contact, type CreateTagInput, type ProjectContactWithContact, type Tag, type TandrelAdapter, type UpdateTagInput } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change } from './change'
import { familyKey } from './families'

/** The tags family's queries. */
export const tagQueries = {
  /** The user's tags. */
  list: (adapter: TandrelAdapter, userId: string | null) =>
    queryOptions({
      queryKey: queryKeys.tags(userId ?? ''),
      queryFn: () => adapter.tags.list(userId as string),
      enabled: userId !== null,
    }),
}

/** The user's tags, under ["tags", user id]. */
export function useTags(userId: string | null) {
  return useQuery(tagQueries.list(useAdapter(), userId))
}

const createTag: Change<[CreateTagInput], Tag> = {
  call: (adapter, input) => adapter.tags.create(input),
  writes: ['tag'],
}

// A deleted tag's links to contacts go with it.
const deleteTag: Change<[id: string], void> = {
  call: (adapter, id) => adapter.tags.delete(id),
  writes: ['tag', 'contact_tag'],
  // Every cached contact loses the tag at once (a page visited before
  // shows it no more when returned to), before the lists are read again.
  exact: ({ client }, _done, id) =>
    client.setQueriesData<Contact>({ queryKey: familyKey('contact') }, (c) =>
      c && Array.isArray(c.tags) ? { ...c, tags: c.tags.filter((t) => t.id !== id) } : c,
    ),
}

/** The contact's tags with `renamed` in place of the tag of its id. */
function withRenamed(c: Contact, renamed: Tag): Contact {
  if (!Array.isArray(c.tags) || !c.tags.some((t) => t.id === renamed.id)) return c
  return { ...c, tags: c.tags.map((t) => (t.id === renamed.id ? { ...t, name: renamed.name, color: renamed.color } : t)) }
}

const updateTag: Change<[UpdateTagInput], Tag> = {
  call: (adapter, input) => adapter.tags.update(input),
  writes: ['tag'],
  // Every page that shows the tag names it anew at once, before the lists
  // are read again (their order follows the name).
  exact: ({ client }, renamed) => {
    client.setQueriesData<Tag[]>({ queryKey: familyKey('tags') }, (list) =>
      Array.isArray(list) ? list.map((t) => (t.id === renamed.id ? renamed : t)) : list,
    )
    client.setQueriesData<Contact>({ queryKey: familyKey('contact') }, (c) => (c ? withRenamed(c, renamed) : c))
    client.setQueriesData<ProjectContactWithContact[]>({ queryKey: familyKey('project-contacts') }, (members) =>
      Array.isArray(members) ? members.map((m) => (m.contact ? { ...m, contact: withRenamed(m.contact, renamed) } : m)) : members,
    )
  },
}

/** The tags family's changes. */
export const tagChanges = { createTag, deleteTag, updateTag }

/** Renames a tag: its new name and colour show on every cached page at once, then the lists are read again. */
export const useUpdateTag = () => useChange(updateTag)
/** Creates a tag, then refreshes every page tags show on. */
export const useCreateTag = () => useChange(createTag)
/** Deletes a tag, takes it off the cached contacts, then refreshes the tag and contact lists. */
export const useDeleteTag = () => useChange(deleteTag)
