// The page's query cache: one client per page load, and the key scheme every
// page follows (lists under the plural family name and the user id, one
// record under the singular name and its id).  Every key is made here:
// queries name theirs through `queryKeys`, and a refresh of a whole family
// through `familyKey`, so a misspelt family fails the type check.

import { QueryClient } from '@tanstack/react-query'

export function createWebQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30_000,
        refetchOnMount: true,
        refetchOnWindowFocus: true,
        retry: 1,
      },
      mutations: { retry: 0 },
    },
  })
}

export const localUserQueryKey = ['local-user'] as const

export const queryKeys = {
  localUser: localUserQueryKey,
  contacts: (userId: string, ...q: unknown[]) => ['contacts', userId, ...q] as const,
  contact: (id: string) => ['contact', id] as const,
  contactSearch: (text: string, userId: string) => ['contact-search', text, userId] as const,
  events: (userId: string, ...q: unknown[]) => ['events', userId, ...q] as const,
  event: (id: string) => ['event', id] as const,
  actions: (userId: string, ...q: unknown[]) => ['actions', userId, ...q] as const,
  action: (id: string) => ['action', id] as const,
  projects: (userId: string, ...q: unknown[]) => ['projects', userId, ...q] as const,
  project: (id: string) => ['project', id] as const,
  interactions: (userId: string, ...q: unknown[]) => ['interactions', userId, ...q] as const,
  interaction: (id: string) => ['interaction', id] as const,
  notes: (userId: string, ...q: unknown[]) => ['notes', userId, ...q] as const,
  noteLinkCandidates: (userId: string, type: string, text: string) => ['note-link-candidates', userId, type, text] as const,
  noteBacklinks: (userId: string, entityType: string, entityId: string) => ['note-backlinks', userId, entityType, entityId] as const,
  tags: (userId: string) => ['tags', userId] as const,
  projectContacts: (projectId: string) => ['project-contacts', projectId] as const,
  projectEvents: (projectId: string, ...q: unknown[]) => ['project-events', projectId, ...q] as const,
  projectActions: (projectId: string, ...q: unknown[]) => ['project-actions', projectId, ...q] as const,
  projectStages: (template: string) => ['project-stages', template] as const,
  archive: (what: 'summary' | 'counts' | 'list', userId: string, ...q: unknown[]) => ['archive', what, userId, ...q] as const,
  settings: (userId: string) => ['settings', userId] as const,
  cloudStatus: ['cloud-status'] as const,
  search: (userId: string, query: string, includeArchived: boolean) => ['search', userId, query, includeArchived] as const,
  searchPalette: (userId: string, query: string) => ['search-palette', userId, query] as const,
  entityGraph: (entityType: string, entityId: string) => ['entity-graph', entityType, entityId] as const,
  convertSupportedFormats: ['convert-supported-formats'] as const,
  apiKeys: (userId: string) => ['api-keys', userId] as const,
  backupImportNotice: (userId: string | null) => ['backup-import-notice', userId] as const,
}

type KeyOf<T> = T extends (...args: never[]) => infer K ? K : T

/** The first element of every key: the name of a family of queries. */
export type QueryFamily = KeyOf<(typeof queryKeys)[keyof typeof queryKeys]>[0]

/** The key that reaches every query of a family (every list of every user, every record). */
export const familyKey = <F extends QueryFamily>(family: F) => [family] as const
