// The notes family: the note lists other pages show, and the changes made
// outside the note editor with what they refresh (the note lists and open
// searches).  The note editor reads and saves its note itself.

import { useQuery, type QueryClient } from '@tanstack/react-query'
import { useAdapter, type CreateNoteInput, type Note } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change } from './change'
import { refreshSearches } from './search'

/** The first page of the user's notes, the latest first, for the today page. */
export function useRecentNotes(userId: string) {
  const adapter = useAdapter()
  return useQuery({ queryKey: queryKeys.notes(userId, 'recent-for-today'), queryFn: () => adapter.notes.list(userId, null) })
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
