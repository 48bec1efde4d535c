// What rows of each kind feed: the families of cached queries that show
// them, and the one refresh that reads those again after rows changed —
// by the page's own changes (each names the kinds it writes, change.ts), a
// sync pass (the backend names the kinds it changed in its event
// "tandrel:sync-changed"), a restored backup.  Queries on screen load at
// once; the others when next shown.

import type { QueryClient, QueryKey } from '@tanstack/react-query'
import { refreshFamilies, type QueryFamily } from './families'

/** The kinds of records, as the backend names them (the sync's wire names). */
export const RECORD_KINDS = [
  'contact',
  'tag',
  'contact_tag',
  'project',
  'project_contact',
  'setting',
  'note',
  'note_entity',
  'event',
  'action',
  'interaction',
  'reminder',
  'media',
  'entity_link',
] as const
export type RecordKind = (typeof RECORD_KINDS)[number]

const SEARCHES = ['search', 'search-palette'] as const

/**
 * Every family that shows rows of a kind: its own lists and records, and the
 * lists that show a field of it (a contact's nickname on its interactions,
 * events and actions; a tag on contacts and members), the graph, the note
 * link picker and the searches that may find it.
 */
export const KIND_FEEDS = {
  contact: [
    'contacts',
    'contact',
    'contact-search',
    'project-contacts',
    'interactions',
    'interaction',
    'events',
    'event',
    'actions',
    'action',
    'project-actions',
    'project-events',
    'entity-graph',
    'note-link-candidates',
    ...SEARCHES,
  ],
  tag: ['tags', 'contacts', 'contact', 'project-contacts', ...SEARCHES],
  contact_tag: ['tags', 'contacts', 'contact', 'project-contacts'],
  project: ['projects', 'project', 'actions', 'action', 'events', 'event', 'archive', 'entity-graph', 'note-link-candidates', ...SEARCHES],
  project_contact: ['project-contacts', 'projects', 'project', 'entity-graph'],
  // Settings are read afresh where they are used, none through the cache.
  setting: [],
  note: ['notes', 'note-backlinks', 'entity-graph', ...SEARCHES],
  note_entity: ['notes', 'note-backlinks', 'entity-graph'],
  event: ['events', 'event', 'project-events', 'archive', 'interactions', 'entity-graph', 'note-link-candidates', ...SEARCHES],
  action: ['actions', 'action', 'project-actions', 'archive', 'interactions', 'entity-graph', 'note-link-candidates', ...SEARCHES],
  interaction: ['interactions', 'interaction', 'contacts', 'contact', 'entity-graph', 'note-link-candidates', ...SEARCHES],
  // Keep-in-touch reminders set when a contact is due.
  reminder: ['contacts', 'contact'],
  // Avatars.
  media: ['contacts', 'contact', 'project-contacts'],
  // An event's participants, and the graph's links.
  entity_link: ['event', 'events', 'entity-graph'],
} as const satisfies Record<RecordKind, readonly QueryFamily[]>

const isRecordKind = (kind: string): kind is RecordKind => (RECORD_KINDS as readonly string[]).includes(kind)

/**
 * The families rows of these kinds feed, each once, in the order the kinds
 * first name them.  A kind this page does not know (a newer backend's)
 * feeds every family of the table.
 */
export function familiesOf(kinds: readonly string[]): QueryFamily[] {
  const known = kinds.some((k) => !isRecordKind(k)) ? RECORD_KINDS : kinds.filter(isRecordKind)
  return [...new Set(known.flatMap((k): readonly QueryFamily[] => KIND_FEEDS[k]))]
}

/** After rows of these kinds changed: every query they feed (but the one under `keep`). */
export function refreshKinds(client: QueryClient, kinds: readonly string[], keep?: QueryKey): Promise<unknown> {
  return refreshFamilies(client, familiesOf(kinds), keep)
}
