// The projects family: the queries of projects and their members, and every
// change with the kinds it writes (kinds.ts: every page project rows and
// members show on).

import { infiniteQueryOptions, keepPreviousData, queryOptions, useInfiniteQuery, useQuery, type InfiniteData } from '@tanstack/react-query'
import { useAdapter, type CreateProjectInput, type Project, type ProjectPage, type ProjectPageParams, type TandrelAdapter, type UpdateProjectInput } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change } from './change'

const DAY_MS = 86_400_000

/** The projects family's queries; `lists` is the key that reaches every project list of a user. */
export const projectQueries = {
  /** Every project list and figure of the user (the projects page, the pickers of the forms, the today page's counter). */
  lists: (userId: string) => queryKeys.projects(userId),
  /** One project. */
  detail: (adapter: TandrelAdapter, id: string) => queryOptions({ queryKey: queryKeys.project(id), queryFn: () => adapter.projects.get(id) }),
  /** The stages a project template offers, in order. */
  stages: (adapter: TandrelAdapter, template: string) =>
    queryOptions({ queryKey: queryKeys.projectStages(template), queryFn: () => adapter.projects.stages(template) }),
  /**
   * The projects page's list under its filters, read a page at a time
   * (`PROJECT_PAGE_ROWS`), each after the last one's cursor.
   */
  pages: (adapter: TandrelAdapter, userId: string, filters: ProjectFilters) =>
    infiniteQueryOptions({
      queryKey: pagesKey(userId, filters),
      queryFn: ({ pageParam }) => readProjectsPage(adapter, userId, filters, pageParam),
      initialPageParam: null as string | null,
      getNextPageParam: (last: ProjectPage) => (last.has_more && last.cursor ? last.cursor : undefined),
      placeholderData: keepPreviousData,
    }),
  /** The list's first page without filters, under the list's own key: what the page finds as it opens (asked ahead at idle). */
  firstPage: (adapter: TandrelAdapter, userId: string) =>
    queryOptions({
      queryKey: pagesKey(userId, {}),
      queryFn: async (): Promise<InfiniteData<ProjectPage, string | null>> => ({
        pages: [await readProjectsPage(adapter, userId, {}, null)],
        pageParams: [null],
      }),
    }),
  /** The projects page's figures: over every project that is not archived, and how many its filters keep. */
  listCounts: (adapter: TandrelAdapter, userId: string, filters: ProjectFilters) =>
    queryOptions({
      queryKey: queryKeys.projects(userId, 'list-counts', filters.search ?? '', filters.template ?? '', filters.status ?? ''),
      queryFn: () => adapter.projects.listCounts({ user_id: userId, ...filters }),
      placeholderData: keepPreviousData,
    }),
  /**
   * The project's action counts by status and its coming events (from a day
   * ago), read on every visit; kept under the project's action lists, so an
   * action's change refreshes them.
   */
  counts: (adapter: TandrelAdapter, projectId: string) =>
    queryOptions({
      queryKey: queryKeys.projectActions(projectId, 'counts'),
      queryFn: () => adapter.projects.counts(projectId, new Date(Date.now() - DAY_MS).toISOString()),
      staleTime: 0,
      refetchOnMount: 'always',
    }),
  /** The user's projects that are not archived (at most 500), as the forms' pickers offer them. */
  live: (adapter: TandrelAdapter, userId: string | null) =>
    queryOptions({
      queryKey: queryKeys.projects(userId ?? ''),
      queryFn: () => adapter.projects.list({ user_id: userId as string, archived: 'false', limit: 500 }),
      enabled: userId !== null,
    }),
  /** The live projects whose title holds the settled text, asked of the backend (rows shown meanwhile stay). */
  picker: (adapter: TandrelAdapter, userId: string | null, settled: string) =>
    queryOptions({
      queryKey: queryKeys.projects(userId ?? '', 'picker', settled),
      queryFn: async () => (await adapter.search.query(userId as string, settled, 50, { include_archived: false })).projects,
      enabled: userId !== null && settled !== '',
      placeholderData: keepPreviousData,
    }),
  /** A project's members with their contacts. */
  members: (adapter: TandrelAdapter, projectId: string) =>
    queryOptions({ queryKey: queryKeys.projectContacts(projectId), queryFn: () => adapter.projectContacts.list(projectId) }),
}

/** One project, under ["project", id]. */
export function useProject(id: string, options: { enabled?: boolean; refetchOnMount?: 'always' } = {}) {
  return useQuery({ ...projectQueries.detail(useAdapter(), id), ...options })
}

/** The stages a project template offers, in order. */
export function useProjectStages(template: string | undefined, options: { enabled?: boolean; staleTime?: number } = {}) {
  return useQuery({ ...projectQueries.stages(useAdapter(), template ?? ''), ...options })
}

/** The projects list's filters. */
export type ProjectFilters = Pick<ProjectPageParams, 'search' | 'template' | 'status'>

/** The projects page's figures under its filters (see `projectQueries.listCounts`). */
export function useProjectListCounts(userId: string, filters: ProjectFilters) {
  return useQuery(projectQueries.listCounts(useAdapter(), userId, filters))
}

/** Projects shown a page at a time. */
export const PROJECT_PAGE_ROWS = 30

/** One page of the projects list, the first when `cursor` is null. */
export function readProjectsPage(adapter: TandrelAdapter, userId: string, filters: ProjectFilters, cursor: string | null) {
  return adapter.projects.page({ user_id: userId, ...filters, cursor, limit: PROJECT_PAGE_ROWS })
}

/** The projects page's list under its filters, a page at a time (see `projectQueries.pages`). */
export function useProjectPages(userId: string, filters: ProjectFilters) {
  return useInfiniteQuery(projectQueries.pages(useAdapter(), userId, filters))
}

function pagesKey(userId: string, f: ProjectFilters) {
  return queryKeys.projects(userId, 'pages', f.search ?? '', f.template ?? '', f.status ?? '')
}

/** The project's action counts by status and its coming events, read on every visit. */
export function useProjectCounts(projectId: string, enabled: boolean) {
  return useQuery({ ...projectQueries.counts(useAdapter(), projectId), enabled })
}

/** The user's projects that are not archived (at most 500), as the forms' pickers offer them. */
export function useLiveProjects(userId: string | null) {
  return useQuery(projectQueries.live(useAdapter(), userId))
}

/** How long a project picker's text rests before the backend is asked. */
export const PROJECT_PICKER_DELAY_MS = 200

/**
 * The projects a project picker offers: the first 500 live projects, those
 * whose title holds the settled search text asked of the backend (so a
 * project beyond the first 500 can be found), and the chosen project
 * wherever it lies (`chosen`, fetched when it is not among the first 500).
 */
export function useProjectChoices(userId: string | null, text: string, chosenId: string) {
  const live = useLiveProjects(userId)
  const settled = text.trim()
  const found = useQuery(projectQueries.picker(useAdapter(), userId, settled))
  const listed = live.data ?? []
  const listedChosen = listed.find((p) => p.id === chosenId)
  const fetched = useProject(chosenId, { enabled: chosenId !== '' && live.isSuccess && !listedChosen })
  const chosen = chosenId === '' ? undefined : (listedChosen ?? fetched.data)
  const seen = new Set<string>()
  const projects = [...(chosen && !listedChosen ? [chosen] : []), ...listed, ...(settled !== '' ? (found.data ?? []) : [])].filter(
    (p) => !seen.has(p.id) && !!seen.add(p.id),
  )
  return { projects, chosen, empty: live.isSuccess && listed.length === 0 }
}

/** A project's members with their contacts. */
export function useProjectMembers(projectId: string) {
  return useQuery(projectQueries.members(useAdapter(), projectId))
}

const createProject: Change<[CreateProjectInput], Project> = {
  call: (adapter, input) => adapter.projects.create(input),
  writes: ['project'],
}

const updateProject: Change<[UpdateProjectInput], Project> = {
  call: (adapter, input) => adapter.projects.update(input),
  writes: ['project'],
}

// A deleted project's member places go with it.
const deleteProject: Change<[id: string], void> = {
  call: (adapter, id) => adapter.projects.delete(id),
  writes: ['project', 'project_contact'],
}

const setProjectMember: Change<[projectId: string, contactId: string, role: string | null], void> = {
  call: (adapter, projectId, contactId, role) => adapter.projectContacts.add(projectId, contactId, role),
  writes: ['project_contact'],
}

const removeProjectMember: Change<[projectId: string, contactId: string], void> = {
  call: (adapter, projectId, contactId) => adapter.projectContacts.remove(projectId, contactId),
  writes: ['project_contact'],
}

/** The projects family's changes. */
export const projectChanges = { createProject, updateProject, deleteProject, setProjectMember, removeProjectMember }

/** Creates a project, then refreshes the project lists. */
export const useCreateProject = () => useChange(createProject)
/** Saves fields of a project, then refreshes it and the project lists. */
export const useUpdateProject = () => useChange(updateProject)
/** Deletes a project, then refreshes the project lists. */
export const useDeleteProject = () => useChange(deleteProject)
/** Adds a contact to a project (or changes its role), then refreshes the members. */
export const useSetProjectMember = () => useChange(setProjectMember)
/** Takes a contact off a project, then refreshes the members. */
export const useRemoveProjectMember = () => useChange(removeProjectMember)
