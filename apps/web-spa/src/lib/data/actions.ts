// The actions family: the queries of actions, and every change with the
// kinds it writes (kinds.ts: every page action rows show on).

import { keepPreviousData, queryOptions, useMutation, useQuery, useQueryClient, type DataTag, type DefaultError, type QueryKey } from '@tanstack/react-query'
import { useAdapter, type Action, type ActionGroup, type CreateActionInput, type TandrelAdapter, type UpdateActionInput } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change } from './change'
import { refreshKinds } from './kinds'

/** What the actions board shows: the priority filter ("all" or a number), the settled search text, and how many rows of each group. */
export interface BoardQuery {
  priority: 'all' | number
  search: string
  limits: Record<ActionGroup, number>
}

const BOARD_GROUPS: ActionGroup[] = ['inbox', 'open', 'waiting', 'done']

/** Rows a board group shows at first and adds with each "加载更多". */
export const BOARD_GROUP_PAGE = 20

/** The board as it opens: no filter, each group's first rows. */
export const BOARD_FIRST_QUERY: BoardQuery = {
  priority: 'all',
  search: '',
  limits: { inbox: BOARD_GROUP_PAGE, open: BOARD_GROUP_PAGE, waiting: BOARD_GROUP_PAGE, done: BOARD_GROUP_PAGE },
}

/** The actions family's queries; `lists` is the key that reaches every action list of a user. */
export const actionQueries = {
  /** Every action list of the user (the actions page, a contact's, the today page's). */
  lists: (userId: string) => queryKeys.actions(userId),
  /** One action. */
  detail: (adapter: TandrelAdapter, id: string) => queryOptions({ queryKey: queryKeys.action(id), queryFn: () => adapter.actions.get(id) }),
  /**
   * The actions board's rows: for each group, its first rows in the board's
   * order (each group asked of the backend under the filters), as one list;
   * a row the answers repeat is kept once.  Read again whenever the page
   * opens; rows shown meanwhile stay while a larger limit loads.
   */
  board: (adapter: TandrelAdapter, userId: string, q: BoardQuery) =>
    queryOptions({
      queryKey: queryKeys.actions(userId, 'board', q.priority, q.search, q.limits),
      queryFn: async () => {
        const search = q.search.trim()
        const groups = await Promise.all(
          BOARD_GROUPS.map((group) =>
            adapter.actions.list({
              user_id: userId,
              archived: 'false',
              group,
              order: 'board',
              priority: q.priority === 'all' ? null : q.priority,
              search: search === '' ? null : search,
              limit: q.limits[group],
            }),
          ),
        )
        const byId = new Map<string, Action>()
        for (const rows of groups) for (const a of rows) if (!byId.has(a.id)) byId.set(a.id, a)
        return [...byId.values()]
      },
      refetchOnMount: 'always',
      placeholderData: keepPreviousData,
    }),
  /** The board's figures over every current action (group sizes and overdue ones under the filters, the priorities over all), at the time asked. */
  boardCounts: (adapter: TandrelAdapter, userId: string, priority: 'all' | number, search: string) => {
    const text = search.trim()
    return queryOptions({
      queryKey: queryKeys.actions(userId, 'board-counts', priority, text),
      queryFn: () => {
        const now = new Date()
        const dayStart = new Date(now.getFullYear(), now.getMonth(), now.getDate())
        return adapter.actions.boardCounts({
          now: now.toISOString(),
          day_start: dayStart.toISOString(),
          priority: priority === 'all' ? null : priority,
          search: text === '' ? null : text,
        })
      },
      refetchOnMount: 'always',
      placeholderData: keepPreviousData,
      retry: false,
    })
  },
  /** The today page's first five actions due before `windowEnd` (a time in ms), with the backend's counts. */
  due: (adapter: TandrelAdapter, userId: string, windowEnd: number) =>
    queryOptions({
      queryKey: queryKeys.actions(userId, 'due-for-today', windowEnd),
      queryFn: () => adapter.actions.due({ before: new Date(windowEnd).toISOString(), now: new Date().toISOString(), limit: 5 }),
    }),
  /** The first `limit` actions of a contact that are not archived, and one more when more follow; a larger limit keeps the rows shown meanwhile. */
  ofContact: (adapter: TandrelAdapter, userId: string | null, contactId: string, limit: number) =>
    queryOptions({
      queryKey: queryKeys.actions(userId ?? '', 'for-contact', contactId, 'active', limit),
      // One row more than shown tells whether more follow.
      queryFn: () => adapter.actions.list({ user_id: userId!, contact_id: contactId, archived: 'false', limit: limit + 1 }),
      enabled: !!userId,
      placeholderData: keepPreviousData,
    }),
  /** A project's first `limit` actions that are not archived; a larger limit keeps the rows shown meanwhile. */
  ofProject: (adapter: TandrelAdapter, userId: string | null, projectId: string, limit: number) =>
    queryOptions({
      queryKey: queryKeys.projectActions(projectId, 'active', limit),
      queryFn: () => adapter.actions.list({ user_id: userId!, project_id: projectId, archived: 'false', limit }),
      enabled: !!userId,
      placeholderData: keepPreviousData,
    }),
}

/** One action, under ["action", id]. */
export function useAction(id: string, options: { enabled?: boolean; refetchOnMount?: 'always' } = {}) {
  return useQuery({ ...actionQueries.detail(useAdapter(), id), ...options })
}

/** The actions board's rows under one query (see `actionQueries.board`). */
export function useBoardActions(userId: string, q: BoardQuery) {
  return useQuery(actionQueries.board(useAdapter(), userId, q))
}

/** The board's figures over every current action, at the time asked. */
export function useBoardCounts(userId: string, priority: 'all' | number, search: string) {
  return useQuery(actionQueries.boardCounts(useAdapter(), userId, priority, search))
}

/** The today page's first five actions due before `windowEnd` (a time in ms), with the backend's counts. */
export function useDueActions(userId: string, windowEnd: number) {
  return useQuery(actionQueries.due(useAdapter(), userId, windowEnd))
}

/** The first `limit` actions of a contact that are not archived, and one more when more follow. */
export function useContactActions(userId: string | null, contactId: string, limit: number) {
  return useQuery(actionQueries.ofContact(useAdapter(), userId, contactId, limit))
}

/** A project's first `limit` actions that are not archived. */
export function useProjectActions(userId: string | null, projectId: string, limit: number) {
  return useQuery(actionQueries.ofProject(useAdapter(), userId, projectId, limit))
}

const createAction: Change<[CreateActionInput], Action> = {
  call: (adapter, input) => adapter.actions.create(input),
  writes: ['action'],
}

const updateAction: Change<[UpdateActionInput], Action> = {
  call: (adapter, input) => adapter.actions.update(input),
  writes: ['action'],
}

const deleteAction: Change<[id: string], void> = {
  call: (adapter, id) => adapter.actions.delete(id),
  writes: ['action'],
}

/** The actions family's changes (the list changes below write actions too). */
export const actionChanges = { createAction, updateAction, deleteAction }

/** Creates an action, then refreshes the lists and the searches. */
export const useCreateAction = () => useChange(createAction)
/** Saves fields of an action, then refreshes it and the lists. */
export const useUpdateAction = () => useChange(updateAction)
/** Deletes an action, then refreshes the lists. */
export const useDeleteAction = () => useChange(deleteAction)

/**
 * Changes made in a list shown under `key`, at once: the row changes (or
 * goes) before the backend answers, and a failure puts the list back.
 * `onBusy` follows the rows whose change is under way.
 */
export function useOptimisticActionChanges(key: DataTag<QueryKey, Action[], DefaultError>, onBusy: (id: string, busy: boolean) => void) {
  const adapter = useAdapter()
  const client = useQueryClient()
  const update = useMutation({
    mutationFn: (input: UpdateActionInput) => adapter.actions.update(input),
    onMutate: async (input) => {
      onBusy(input.id, true)
      await client.cancelQueries({ queryKey: key })
      const snapshot = client.getQueryData(key)
      client.setQueryData(key, (old) =>
        old?.map((a) =>
          a.id === input.id
            ? {
                ...a,
                status: input.status ?? a.status,
                priority: input.priority ?? a.priority,
                completed_at: input.completed_at !== undefined ? input.completed_at : a.completed_at,
              }
            : a,
        ),
      )
      return { snapshot }
    },
    onError: (_err, _input, ctx) => {
      if (ctx) client.setQueryData(key, ctx.snapshot)
    },
    onSuccess: (saved) => {
      client.setQueryData(key, (old) => old?.map((a) => (a.id === saved.id ? saved : a)))
      // The action's own entry (its page, its edit form) takes the stored row too.
      client.setQueryData(actionQueries.detail(adapter, saved.id).queryKey, saved)
    },
    onSettled: (_d, _e, input) => {
      onBusy(input.id, false)
      // Every query action rows feed but this list: it already holds the
      // backend's answer (or its old rows again), and reading it again
      // would move rows under the pointer of a user going down the list.
      return refreshKinds(client, updateAction.writes, key)
    },
  })
  const remove = useMutation({
    mutationFn: (id: string) => adapter.actions.delete(id),
    onMutate: async (id) => {
      await client.cancelQueries({ queryKey: key })
      const snapshot = client.getQueryData(key)
      client.setQueryData(key, (old) => old?.filter((a) => a.id !== id))
      return { snapshot }
    },
    onError: (_err, _id, ctx) => {
      if (ctx) client.setQueryData(key, ctx.snapshot)
    },
    onSettled: () => refreshKinds(client, deleteAction.writes),
  })
  return { update, remove }
}
