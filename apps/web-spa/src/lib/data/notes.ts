// The notes family: the note reads (a note with its links, a page of the
// library, the count of a filter, the link picker's candidates), and every
// change with the kinds it writes (kinds.ts: every page notes show on).

import { queryOptions, useQuery } from '@tanstack/react-query'
import {
  useAdapter,
  type CreateNoteInput,
  type ListNotesResult,
  type MdImportInput,
  type MdImportResult,
  type Note,
  type NoteBacklink,
  type NoteRowPage,
  type NoteEntityLink,
  type NoteEntityType,
  type RecoveryCopyEntry,
  type TandrelAdapter,
  type UpdateNoteInput,
} from '../adapter'
import { queryKeys } from '../adapter/query'
import { MD_RECOVERY_PREFIX, mdPathOfRecoveryKey } from '../../utils/recovery'
import { useChange, useRefreshedWith, type Change } from './change'

/** A note with its links, as the note pages open it; the note is null when it is gone. */
export async function readNote(adapter: TandrelAdapter, userId: string, id: string): Promise<{ note: Note | null; links: NoteEntityLink[] }> {
  const [note, links] = await Promise.all([adapter.notes.get(userId, id), adapter.notes.listEntityLinks(userId, id)])
  return { note: note ?? null, links: Array.isArray(links) ? links : [] }
}

/** One page of the note library, newest first; with `query`, only the notes that contain it. */
export function readNotesPage(adapter: TandrelAdapter, userId: string, cursor: string | null, query: string | null): Promise<ListNotesResult> {
  return adapter.notes.list(userId, cursor, query || null)
}

/**
 * One page of the note library as the list shows it: each note's title,
 * times and the start of its body (the whole is read when the note opens).
 */
export function readNoteRows(adapter: TandrelAdapter, userId: string, cursor: string | null, query: string | null): Promise<NoteRowPage> {
  return adapter.notes.listRows(userId, cursor, query || null)
}

/** Rows of one type the note link picker offers for a settled text. */
export const LINK_CANDIDATES_LIMIT = 50

/** The notes family's queries; `lists` is the key that reaches every note list of a user. */
export const noteQueries = {
  /** Every note list of the user (today's latest, the library, its filter's count). */
  lists: (userId: string) => queryKeys.notes(userId),
  /** The first page of the user's notes, the latest first, for the today page. */
  recent: (adapter: TandrelAdapter, userId: string) =>
    queryOptions({ queryKey: queryKeys.notes(userId, 'recent-for-today'), queryFn: () => adapter.notes.list(userId, null) }),
  /** How many notes match the settled filter text, over every note (none while there is no user). */
  count: (adapter: TandrelAdapter, userId: string | null, query: string) =>
    queryOptions({
      queryKey: queryKeys.notes(userId ?? '', 'count', query),
      queryFn: () => adapter.notes.count(userId!, query || null),
      enabled: !!userId,
      retry: false,
    }),
  /**
   * The records of a type whose texts contain the settled text, searched by
   * the backend over every record (archived ones included), with how many
   * match in all; asked again whenever the picker shows them, since any page
   * may have changed them.
   */
  linkCandidates: (adapter: TandrelAdapter, userId: string | null, type: NoteEntityType, text: string) =>
    queryOptions({
      queryKey: queryKeys.noteLinkCandidates(userId ?? '', type, text),
      queryFn: () => adapter.notes.linkCandidates(userId!, type, text, LINK_CANDIDATES_LIMIT),
      enabled: !!userId,
      staleTime: 0,
      // While a new text is asked, the rows of the same type stay.
      placeholderData: (prev, prevQuery) => (prevQuery?.queryKey[2] === type ? prev : undefined),
    }),
  /**
   * The kept texts of notes the user no longer has, each from its start
   * (the copies change outside the database: read again whenever the notes
   * page opens, and with the note lists).  A failed read lists none.
   */
  goneCopies: (adapter: TandrelAdapter, userId: string | null) =>
    queryOptions({
      queryKey: queryKeys.notes(userId ?? '', 'gone-copies'),
      queryFn: async () => {
        const list = await adapter.notes.goneCopies(userId!).catch(() => [])
        return Array.isArray(list) ? list : []
      },
      enabled: !!userId,
      refetchOnMount: 'always',
    }),
  /** The Markdown files' edits kept at an end, read again whenever the notes page opens; a failed read lists none. */
  keptFiles: (adapter: TandrelAdapter) =>
    queryOptions({
      queryKey: ['kept-copies', MD_RECOVERY_PREFIX] as const,
      queryFn: async (): Promise<RecoveryCopyEntry[]> => {
        const list = await adapter.recovery.list(MD_RECOVERY_PREFIX).catch(() => [])
        return Array.isArray(list) ? list.filter((c) => mdPathOfRecoveryKey(c.key)) : []
      },
      refetchOnMount: 'always',
    }),
  /** The notes that link to a record, read again whenever a page that shows them opens; a failed read shows none. */
  backlinks: (adapter: TandrelAdapter, userId: string | null, entityType: NoteEntityType, entityId: string) =>
    queryOptions({
      queryKey: queryKeys.noteBacklinks(userId ?? '', entityType, entityId),
      queryFn: async (): Promise<NoteBacklink[]> => {
        const list = await adapter.notes.listBacklinks(userId!, entityType, entityId).catch(() => [])
        return Array.isArray(list) ? list : []
      },
      enabled: !!userId,
      refetchOnMount: 'always',
    }),
}

/** The first page of the user's notes, the latest first, for the today page. */
export function useRecentNotes(userId: string) {
  return useQuery(noteQueries.recent(useAdapter(), userId))
}

/** How many notes match the settled filter text, over every note (none while there is no user). */
export function useNoteCount(userId: string | null, query: string) {
  return useQuery(noteQueries.count(useAdapter(), userId, query))
}

/** The records of a type whose texts contain the settled text (see `noteQueries.linkCandidates`). */
export function useLinkCandidates(userId: string | null, type: NoteEntityType, text: string) {
  return useQuery(noteQueries.linkCandidates(useAdapter(), userId, type, text))
}

/** The kept texts of notes the user no longer has (see `noteQueries.goneCopies`). */
export function useGoneNoteCopies(userId: string | null) {
  return useQuery(noteQueries.goneCopies(useAdapter(), userId))
}

/** The Markdown files' edits kept at an end (see `noteQueries.keptFiles`). */
export function useKeptFileCopies() {
  return useQuery(noteQueries.keptFiles(useAdapter()))
}

/** The notes that link to a record, read again whenever a page that shows them opens; a failed read shows none. */
export function useNoteBacklinks(userId: string | null, entityType: NoteEntityType, entityId: string) {
  return useQuery(noteQueries.backlinks(useAdapter(), userId, entityType, entityId))
}

/** The note library's pages (kept by the page): `onRefresh` whenever the user's notes are refreshed (a save, a sync pass, a restore). */
export function useNotesRefreshed(userId: string | null, onRefresh: () => unknown) {
  useRefreshedWith(noteQueries.lists(userId ?? ''), onRefresh, !!userId)
}

// A note's links to records are rows of their own.
const createNote: Change<[userId: string, input: CreateNoteInput], Note> = {
  call: (adapter, userId, input) => adapter.notes.create(userId, input),
  writes: ['note', 'note_entity'],
}

/** Creates a note, then refreshes every page notes show on. */
export const useCreateNote = () => useChange(createNote)

const updateNote: Change<[userId: string, id: string, input: UpdateNoteInput], Note | null> = {
  call: (adapter, userId, id, input) => adapter.notes.update(userId, id, input),
  // Null: the note is gone (deleted elsewhere), which the lists learn too.
  writes: ['note', 'note_entity'],
}

/** Saves a note (null when it is gone), then refreshes every page notes show on. */
export const useUpdateNote = () => useChange(updateNote)

const deleteNote: Change<[userId: string, id: string], boolean> = {
  call: (adapter, userId, id) => adapter.notes.delete(userId, id),
  writes: ['note', 'note_entity'],
}

/** Deletes a note, then refreshes every page notes show on. */
export const useDeleteNote = () => useChange(deleteNote)

const importMarkdown: Change<[input: MdImportInput], MdImportResult> = {
  call: (adapter, input) => adapter.md.importToLibrary(input),
  writes: ['note', 'note_entity'],
}

/** The notes family's changes. */
export const noteChanges = { createNote, updateNote, deleteNote, importMarkdown }

/** Puts a Markdown file into the note library (new, replacing or skipped), then refreshes every page notes show on. */
export const useImportMarkdown = () => useChange(importMarkdown)
