// What each change refreshes: the cached queries a change makes stale, per
// family module, so every page that makes the change refreshes the same.

import { QueryClientProvider, type QueryClient } from '@tanstack/react-query'
import { act, render, waitFor } from '@testing-library/react'
import { describe, expect, expectTypeOf, it } from 'vitest'
import { AdapterProvider } from '../../src/lib/adapter'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { useUserId } from '../../src/lib/data/start'
import type { Action } from '../../src/lib/adapter'
import { actionQueries, useCreateAction, useDeleteAction, useUpdateAction } from '../../src/lib/data/actions'
import { apiKeyQueries } from '../../src/lib/data/apiKeys'
import { archiveQueries, useUnarchiveOne } from '../../src/lib/data/archive'
import { backupQueries, refreshAfterRestore } from '../../src/lib/data/backup'
import { changedKinds, cloudQueries, useCloudLogout } from '../../src/lib/data/cloud'
import { contactQueries, useCreateContact, useDeleteContact, useUpdateContact } from '../../src/lib/data/contacts'
import { convertQueries } from '../../src/lib/data/convert'
import { eventQueries, useCreateEvent, useUpdateEvent } from '../../src/lib/data/events'
import { familyKey, type QueryFamily } from '../../src/lib/data/families'
import { graphQueries } from '../../src/lib/data/graph'
import { interactionQueries, useCreateInteraction, useDeleteInteraction, useUpdateInteraction } from '../../src/lib/data/interactions'
import { KIND_FEEDS, RECORD_KINDS, refreshKinds } from '../../src/lib/data/kinds'
import { noteQueries, useCreateNote, useDeleteNote, useUpdateNote } from '../../src/lib/data/notes'
import { projectQueries, useCreateProject, useSetProjectMember, useUpdateProject } from '../../src/lib/data/projects'
import { searchQueries } from '../../src/lib/data/search'
import { startQueries } from '../../src/lib/data/start'
import { tagQueries, useCreateTag, useDeleteTag, useUpdateTag } from '../../src/lib/data/tags'
import { createFakeIpc, fail, LOCAL_USER } from '../support/fakeIpc'
import { testQueryClient } from '../support/renderApp'

const U = LOCAL_USER.id
const echo = (args: { input?: Record<string, unknown> }) => ({ id: 'new', ...(args.input ?? {}) })
const HANDLERS = {
  get_local_user: LOCAL_USER,
  create_contact: echo,
  update_contact: echo,
  delete_contact: null,
  create_interaction: echo,
  update_interaction: echo,
  delete_interaction: null,
  create_action: echo,
  update_action: echo,
  delete_action: null,
  create_event: echo,
  update_event: echo,
  create_project: echo,
  update_project: echo,
  add_project_contact: null,
  create_tag: echo,
  delete_tag: null,
  update_tag: { id: 't1', user_id: 'local-default', name: '校友', color: null, created_at: 'x', deleted_at: null },
  create_note: echo,
  update_note: echo,
  delete_note: true,
  cloud_logout: fail('网络不可用'),
}

const SEARCHES = [['search-palette'], ['search']]
const CONTACT_C1 = [
  ['contact', 'c1'],
  ['contacts', U],
]
const ARCHIVE = ['archive', 'actions', 'events', 'projects', 'project-actions', 'project-events'].map((k) => [k])

/** Runs one change and gives the keys it refreshed, in order of first refresh. */
async function refreshedBy(run: (hooks: ReturnType<typeof useAll>) => Promise<unknown>, handlers: Record<string, unknown> = {}) {
  const client = testQueryClient()
  const keys: unknown[] = []
  const invalidate = client.invalidateQueries.bind(client)
  client.invalidateQueries = ((filters?: Parameters<typeof invalidate>[0]) => {
    keys.push(filters?.queryKey)
    return invalidate(filters)
  }) as typeof client.invalidateQueries
  const box: { current: ReturnType<typeof useAll> | null } = { current: null }
  function Probe() {
    box.current = useAll()
    return null
  }
  render(
    <QueryClientProvider client={client}>
      <AdapterProvider value={new DesktopAdapter(createFakeIpc({ ...HANDLERS, ...handlers }))}>
        <Probe />
      </AdapterProvider>
    </QueryClientProvider>,
  )
  await waitFor(() => expect(box.current?.userId).toBe(U))
  await act(async () => {
    await run(box.current!).catch(() => undefined)
  })
  return keys
}

function useAll() {
  return {
    userId: useUserId(),
    createContact: useCreateContact(),
    updateContact: useUpdateContact(),
    deleteContact: useDeleteContact(),
    createInteraction: useCreateInteraction(),
    updateInteraction: useUpdateInteraction(),
    deleteInteraction: useDeleteInteraction(),
    createAction: useCreateAction(),
    updateAction: useUpdateAction(),
    deleteAction: useDeleteAction(),
    createEvent: useCreateEvent(),
    updateEvent: useUpdateEvent(),
    createProject: useCreateProject(),
    updateProject: useUpdateProject(),
    setMember: useSetProjectMember(),
    createTag: useCreateTag(),
    deleteTag: useDeleteTag(),
    renameTag: useUpdateTag(),
    createNote: useCreateNote(),
    updateNote: useUpdateNote(),
    deleteNote: useDeleteNote(),
    unarchiveOne: useUnarchiveOne(),
    logout: useCloudLogout(),
  }
}

describe('the refreshes of each change', () => {
  it.each<[string, (h: ReturnType<typeof useAll>) => Promise<unknown>, unknown[]]>([
    // A contact's importance, cadence or fields show on its page and in every list.
    ['a contact saved', (h) => h.updateContact({ id: 'c1', keep_in_touch_cadence_days: 14 }), CONTACT_C1],
    ['a new contact', (h) => h.createContact({ user_id: U, nickname: '小李' }), [['contacts', U]]],
    ['a contact deleted', (h) => h.deleteContact('c1'), [['contacts', U]]],
    // An interaction moves its contact's last interaction and countdown.
    [
      'an interaction logged',
      (h) => h.createInteraction({ user_id: U, contact_id: 'c1', summary: '喝茶', occurred_at: '2026-03-01T00:00:00.000Z' }),
      [['interactions', U], ...CONTACT_C1, ...SEARCHES],
    ],
    [
      'an interaction edited',
      (h) => h.updateInteraction({ id: 'i1', summary: '喝茶' }, 'c1'),
      [['interactions', U], ['interaction', 'i1'], ...CONTACT_C1],
    ],
    ['an interaction deleted', (h) => h.deleteInteraction('i1', 'c1'), [['interactions', U], ...CONTACT_C1]],
    // An action or event may join or leave a project's lists.
    ['an action saved', (h) => h.updateAction({ id: 'a1', status: 'done' }), [['actions', U], ['project-actions'], ['action', 'a1']]],
    ['an action deleted', (h) => h.deleteAction('a1'), [['actions', U], ['project-actions']]],
    ['a new action', (h) => h.createAction({ user_id: U, title: '报价' }), [['actions', U], ['project-actions'], ...SEARCHES]],
    [
      'a new event',
      (h) => h.createEvent({ user_id: U, title: '午餐', type: '其他', start_at: '2026-03-01T04:00:00.000Z' }),
      [['events', U], ['project-events'], ['event', 'new'], ...SEARCHES],
    ],
    ['an event saved', (h) => h.updateEvent({ id: 'e1', title: '晚餐' }), [['events', U], ['project-events'], ['event', 'e1']]],
    ['a project saved', (h) => h.updateProject({ id: 'p1', stage: '签约' }), [['projects', U], ['project', 'p1']]],
    ['a new project', (h) => h.createProject({ user_id: U, title: '新项目', template: 'general' }), [['projects', U]]],
    ['a member added', (h) => h.setMember('p1', 'c1', '决策人'), [['project-contacts', 'p1']]],
    // A tag counts in the tag page's contact scans.
    ['a new tag', (h) => h.createTag({ user_id: U, name: '校友' }), [['tags'], ['contacts', U, 'all']]],
    ['a tag deleted', (h) => h.deleteTag('t1'), [['tags'], ['contacts', U, 'all'], ['contacts'], ['contact']]],
    // A renamed tag shows on contacts and project members.
    ['a tag renamed', (h) => h.renameTag({ id: 't1', name: '校友' }), [['tags'], ['contacts'], ['contact'], ['project-contacts']]],
    ['a new note', (h) => h.createNote(U, { title: '记', body: '正文' }), [['notes', U], ...SEARCHES]],
    // Today's latest notes, the library and its filter's count follow a save or a delete.
    ['a note saved', (h) => h.updateNote(U, 'n1', { id: 'n1', title: '记', body: '新' }), [['notes', U], ...SEARCHES]],
    ['a note deleted', (h) => h.deleteNote(U, 'n1'), [['notes', U], ...SEARCHES]],
    ['an archived action back', (h) => h.unarchiveOne('action', 'a1'), ARCHIVE],
    // A failed sign-out may have gone through in part: the state is asked again.
    ['a sign-out that failed', (h) => h.logout(), [['cloud-status']]],
  ])('%s', async (_name, run, expected) => {
    expect(await refreshedBy(run)).toEqual(expected)
  })

  it('a failed change refreshes nothing', async () => {
    expect(await refreshedBy((h) => h.updateContact({ id: 'c1', importance: 'high' }), { update_contact: fail('已被删除') })).toEqual([])
  })
})

// What a sync pass or a restored backup refreshes: every cached query the
// changed kinds feed, and nothing else.  The cache holds one query of every
// family, made by the family's own options (the record's type asks for
// every family a query reads, so a new family joins this table).
const A = new DesktopAdapter(createFakeIpc({}))
const ONE_OF_EACH: { [F in QueryFamily]: { queryKey: readonly [F, ...unknown[]] } } = {
  'local-user': startQueries.localUser(A),
  'startup-info': startQueries.startupInfo(A),
  contacts: contactQueries.scan(A, U, {}),
  contact: contactQueries.detail(A, 'c1'),
  'contact-search': contactQueries.search(A, U, '张'),
  tags: tagQueries.list(A, U),
  'project-contacts': projectQueries.members(A, 'p1'),
  interactions: interactionQueries.ofContact(A, U, 'c1', 20),
  interaction: interactionQueries.detail(A, 'i1'),
  events: eventQueries.month(A, U, new Date(2026, 2, 1), new Date(2026, 3, 1)),
  event: eventQueries.part('e1', 'participants', async () => []),
  'project-events': eventQueries.ofProject(A, U, 'p1', 20),
  actions: actionQueries.boardCounts(A, U, 'all', ''),
  action: actionQueries.detail(A, 'a1'),
  'project-actions': projectQueries.counts(A, 'p1'),
  projects: projectQueries.listCounts(A, U, {}),
  project: projectQueries.detail(A, 'p1'),
  'project-stages': projectQueries.stages(A, 'general'),
  archive: archiveQueries.counts(A, U),
  notes: noteQueries.count(A, U, ''),
  'note-backlinks': noteQueries.backlinks(A, U, 'contact', 'c1'),
  'note-link-candidates': noteQueries.linkCandidates(A, U, 'contact', '张'),
  search: searchQueries.results(A, U, '张', true, 20),
  'search-palette': searchQueries.palette(A, U, '张'),
  'entity-graph': graphQueries.around(A, 'contact', 'c1'),
  'cloud-status': cloudQueries.status(A),
  'convert-supported-formats': convertQueries.formats(A),
  'api-keys': apiKeyQueries.list(A, U),
  'backup-import-notice': backupQueries.importNotice(A, U),
}

/** The families no row of a kind feeds: the start, the account, fixed tables, the browser's API keys. */
const FED_BY_NO_ROW = [
  'local-user',
  'startup-info',
  'cloud-status',
  'backup-import-notice',
  'convert-supported-formats',
  'project-stages',
  'api-keys',
] as const satisfies readonly QueryFamily[]

/** The families of ONE_OF_EACH whose query a refresh marked stale, in alphabetical order (the cases below compare as sets). */
async function staleAfter(refresh: (client: QueryClient) => Promise<unknown>) {
  const client = testQueryClient()
  for (const { queryKey } of Object.values(ONE_OF_EACH)) client.setQueryData(queryKey, 'read')
  await refresh(client)
  return Object.values(ONE_OF_EACH)
    .filter(({ queryKey }) => client.getQueryState(queryKey)?.isInvalidated)
    .map(({ queryKey }) => queryKey[0])
    .sort()
}

const SEARCH_FAMILIES = ['search', 'search-palette']

describe('what rows of each kind feed', () => {
  it.each<[string, string[], string[]]>([
    // A contact's name shows on its lists, its page, its members, and beside its records.
    [
      'a contact',
      ['contact'],
      [
        ...['action', 'actions', 'contact', 'contact-search', 'contacts', 'entity-graph', 'event', 'events', 'interaction', 'interactions'],
        ...['note-link-candidates', 'project-actions', 'project-contacts', 'project-events', ...SEARCH_FAMILIES],
      ],
    ],
    ['a tag', ['tag'], ['contacts', 'contact', 'tags', 'project-contacts', ...SEARCH_FAMILIES]],
    ['a tag on a contact', ['contact_tag'], ['contacts', 'contact', 'tags', 'project-contacts']],
    // An interaction moves its contact's last interaction and countdown.
    ['an interaction', ['interaction'], ['contacts', 'contact', 'interactions', 'interaction', 'note-link-candidates', 'entity-graph', ...SEARCH_FAMILIES]],
    ['an event', ['event'], ['interactions', 'events', 'event', 'project-events', 'archive', 'note-link-candidates', 'entity-graph', ...SEARCH_FAMILIES]],
    ['an action', ['action'], ['interactions', 'actions', 'action', 'project-actions', 'archive', 'note-link-candidates', 'entity-graph', ...SEARCH_FAMILIES]],
    ['a project', ['project'], ['events', 'event', 'actions', 'action', 'projects', 'project', 'archive', 'note-link-candidates', 'entity-graph', ...SEARCH_FAMILIES]],
    ['a member', ['project_contact'], ['project-contacts', 'projects', 'project', 'entity-graph']],
    ['a note', ['note'], ['notes', 'note-backlinks', 'entity-graph', ...SEARCH_FAMILIES]],
    ['a note link', ['note_entity'], ['notes', 'note-backlinks', 'entity-graph']],
    ['a reminder (keep in touch)', ['reminder'], ['contacts', 'contact']],
    ['an avatar', ['media'], ['contacts', 'contact', 'project-contacts']],
    ['a participant', ['entity_link'], ['events', 'event', 'entity-graph']],
    // Settings are read afresh where they are used.
    ['a setting', ['setting'], []],
    ['nothing', [], []],
    // A kind this page does not know yet: everything a kind feeds.
    ['a kind of a newer backend', ['sticker'], Object.keys(ONE_OF_EACH).filter((f) => !(FED_BY_NO_ROW as readonly string[]).includes(f))],
  ])('%s', async (_name, kinds, expected) => {
    expect(await staleAfter((client) => refreshKinds(client, kinds))).toEqual([...expected].sort())
  })

  it('a restored backup refreshes what its kinds feed and the notice of an import cut short', async () => {
    const stale = await staleAfter((client) => refreshAfterRestore(client))
    for (const f of ['contact', 'tags', 'events', 'interactions', 'actions', 'backup-import-notice']) expect(stale).toContain(f)
    expect(stale).not.toContain('notes')
  })

  it('reads the kinds of the backend\'s word, and takes an unreadable word for every kind', () => {
    expect(changedKinds({ kinds: ['contact', 7, 'note'] })).toEqual(['contact', 'note'])
    expect(changedKinds({ kinds: Array.from({ length: 1000 }, () => 'contact') })).toHaveLength(64)
    expect(changedKinds(null)).toEqual(RECORD_KINDS)
    expect(changedKinds({ kinds: 'contact' })).toEqual(RECORD_KINDS)
  })

  it('names only families some query reads, and only keys of the data they hold', () => {
    expect(familyKey('project-contacts')).toEqual(['project-contacts'])
    // @ts-expect-error: no query is kept under this family
    familyKey('contact-list')
    // @ts-expect-error: settings are read afresh, never kept under a key
    familyKey('settings')
    // @ts-expect-error: a kind feeds only families some query reads
    const wrong: Record<string, readonly QueryFamily[]> = { contact: ['contacts', 'people'] }
    expect(wrong).toBeDefined()
    const client = testQueryClient()
    // @ts-expect-error: an event's key holds an event, not a list of actions
    client.setQueryData(eventQueries.detail(A, 'e1').queryKey, [] as Action[])
    // Every family a query reads is fed by rows of some kind, or named as fed by none.
    type Fed = (typeof KIND_FEEDS)[keyof typeof KIND_FEEDS][number]
    expectTypeOf<Exclude<QueryFamily, Fed | (typeof FED_BY_NO_ROW)[number]>>().toEqualTypeOf<never>()
    // And every family the key maker makes is one some module's options read.
    type Read<Q> = Q extends unknown
      ? { [K in keyof Q]: Q[K] extends (...args: never[]) => { queryKey: readonly [infer F, ...unknown[]] } ? F : never }[keyof Q]
      : never
    type ReadFamily = Read<
      | typeof actionQueries
      | typeof apiKeyQueries
      | typeof archiveQueries
      | typeof backupQueries
      | typeof cloudQueries
      | typeof contactQueries
      | typeof convertQueries
      | typeof eventQueries
      | typeof graphQueries
      | typeof interactionQueries
      | typeof noteQueries
      | typeof projectQueries
      | typeof searchQueries
      | typeof startQueries
      | typeof tagQueries
    >
    expectTypeOf<Exclude<QueryFamily, ReadFamily>>().toEqualTypeOf<never>()
  })
})

describe('the local user', () => {
  it('is read once per page load: a page opened later asks nothing again', async () => {
    const ipc = createFakeIpc({ get_local_user: LOCAL_USER })
    const adapter = new DesktopAdapter(ipc)
    const client = testQueryClient()
    function Page() {
      return <p>{useUserId() ?? '…'}</p>
    }
    const view = (
      <QueryClientProvider client={client}>
        <AdapterProvider value={adapter}>
          <Page />
        </AdapterProvider>
      </QueryClientProvider>
    )
    const first = render(view)
    await waitFor(() => expect(first.container.textContent).toBe(U))
    const reads = ipc.callsOf('get_local_user').length
    first.unmount()
    const second = render(view)
    expect(second.container.textContent).toBe(U)
    await act(() => new Promise((r) => setTimeout(r, 20)))
    expect(ipc.callsOf('get_local_user').length).toBe(reads)
  })
})
