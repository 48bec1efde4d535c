// The notes family: the note lists other pages show, and the changes made
// outside the note editor with what they refresh (the note lists and open
// searches).  The note editor reads and saves its note itself.

import { useQuery, type QueryClient } from '@tanstack/react-query'
import { useAdapter, type CreateNoteInput, type Note, type NoteEntityType } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change } from './change'
import { refreshSearches } from './search'

/** The first page of the user's notes, the latest first, for the today page. */
export function useRecentNotes(userId: string) {
  const adapter = useAdapter()
  return useQuery({ queryKey: queryKeys.notes(userId, 'recent-for-today'), queryFn: () => adapter.notes.list(userId, null) })
}

/** How many notes match the settled filter text, over every note (none while there is no user). */
export function useNoteCount(userId: string | null, query: string) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: queryKeys.notes(userId ?? '', 'count', query),
    queryFn: () => adapter.notes.count(userId!, query || null),
    enabled: !!userId,
    retry: false,
  })
}

/** Rows of one type the note link picker offers for a settled text. */
export const LINK_CANDIDATES_LIMIT = 50

/**
 * The records of a type whose texts contain the settled text, searched by
 * the backend over every record (archived ones included), with how many
 * match in all; asked again whenever the picker shows them, since any page
 * may have changed them.
 */
export function useLinkCandidates(userId: string | null, type: NoteEntityType, text: string) {
  const adapter = useAdapter()
  return useQuery({
    queryKey: ['note-link-candidates', userId ?? '', type, text],
    queryFn: () => adapter.notes.linkCandidates(userId!, type, text, LINK_CANDIDATES_LIMIT),
    enabled: !!userId,
    staleTime: 0,
    // While a new text is asked, the rows of the same type stay.
    placeholderData: (prev, prevQuery) => (prevQuery?.queryKey[2] === type ? prev : undefined),
  })
}

/** After a note was made, changed or deleted: every note list of the user. */
export function refreshNotes(client: QueryClient, userId: string | null): Promise<unknown> {
  return userId ? client.invalidateQueries({ queryKey: queryKeys.notes(userId) }) : Promise.resolve()
}

const createNote: Change<[userId: string, input: CreateNoteInput], Note> = {
  call: (adapter, userId, input) => adapter.notes.create(userId, input),
  refresh: ({ client }, _note, userId) => Promise.all([refreshNotes(client, userId), refreshSearches(client)]),
}

/** Creates a note, then refreshes the note lists and the searches. */
export const useCreateNote = () => useChange(createNote)
