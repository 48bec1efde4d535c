// The page's query cache: one client per page load, and the key scheme every
// page follows (lists under the plural family name and the user id, one
// record under the singular name and its id).  Every key is made here, and
// only the data modules' query options (`lib/data/`) ask for one: pages and
// refreshes name keys through those options.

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

export const queryKeys = {
  localUser: ['local-user'] as const,
  startupInfo: ['startup-info'] as const,
  contacts: (userId: string, ...q: unknown[]) => ['contacts', userId, ...q] as const,
  contact: (id: string) => ['contact', id] as const,
  contactSearch: (text: string, userId: string) => ['contact-search', text, userId] as const,
  events: (userId: string, ...q: unknown[]) => ['events', userId, ...q] as const,
  event: (id: string, ...part: unknown[]) => ['event', id, ...part] as const,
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
  cloudStatus: ['cloud-status'] as const,
  search: (userId: string, query: string, includeArchived: boolean, ...q: unknown[]) => ['search', userId, query, includeArchived, ...q] as const,
  searchPalette: (userId: string, query: string) => ['search-palette', userId, query] as const,
  entityGraph: (entityType: string, entityId: string) => ['entity-graph', entityType, entityId] as const,
  convertSupportedFormats: ['convert-supported-formats'] as const,
  apiKeys: (userId: string) => ['api-keys', userId] as const,
  backupImportNotice: (userId: string | null) => ['backup-import-notice', userId] as const,
}
