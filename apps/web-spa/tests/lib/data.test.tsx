// What each change refreshes: the cached queries a change makes stale, per
// family module, so every page that makes the change refreshes the same.

import { QueryClientProvider, type QueryClient } from '@tanstack/react-query'
import { act, render, waitFor } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { AdapterProvider } from '../../src/lib/adapter'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { useUserId } from '../../src/lib/auth'
import { useCreateAction, useDeleteAction, useUpdateAction } from '../../src/lib/data/actions'
import { useUnarchiveOne } from '../../src/lib/data/archive'
import { changedKinds, useCloudLogout } from '../../src/lib/data/cloud'
import { useCreateContact, useDeleteContact, useUpdateContact } from '../../src/lib/data/contacts'
import { useCreateEvent, useUpdateEvent } from '../../src/lib/data/events'
import { useCreateInteraction, useDeleteInteraction, useUpdateInteraction } from '../../src/lib/data/interactions'
import { refreshAfterRestore } from '../../src/lib/data/backup'
import { useCreateNote, useDeleteNote, useUpdateNote } from '../../src/lib/data/notes'
import { familyKey, queryKeys, type QueryFamily } from '../../src/lib/adapter/query'
import { RECORD_KINDS, refreshKinds } from '../../src/lib/data/kinds'
import { useCreateProject, useSetProjectMember, useUpdateProject } from '../../src/lib/data/projects'
import { useCreateTag, useDeleteTag, useUpdateTag } from '../../src/lib/data/tags'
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
// changed kinds feed, and nothing else.  The keys below are one query of
// each family as the pages ask them.
const SEEN = [
  queryKeys.contacts(U, 'all', {}),
  queryKeys.contact('c1'),
  queryKeys.contactSearch('张', U),
  queryKeys.contacts(U, 'keep-in-touch-due', 1),
  queryKeys.tags(U),
  queryKeys.projectContacts('p1'),
  queryKeys.interactions(U, 'for-contact', 'c1', 20),
  queryKeys.events(U, 'by-month', new Date(2026, 11, 1).getTime(), 'with-archived'),
  [...queryKeys.event('e1'), 'participants'],
  queryKeys.projectEvents('p1', 'history', 20),
  queryKeys.actions(U, 'board-counts', 'all', ''),
  queryKeys.projectActions('p1', 'counts'),
  queryKeys.projects(U, 'active'),
  queryKeys.archive('counts', U),
  queryKeys.notes(U, 'count', ''),
  queryKeys.noteBacklinks(U, 'contact', 'c1'),
  queryKeys.noteLinkCandidates(U, 'contact', '张'),
  queryKeys.search(U, '张', true),
  queryKeys.entityGraph('contact', 'c1'),
  queryKeys.settings(U),
  queryKeys.cloudStatus,
  queryKeys.backupImportNotice(U),
] as unknown[][]

/** The keys of SEEN that a refresh marked stale. */
async function staleAfter(refresh: (client: QueryClient) => Promise<unknown>) {
  const client = testQueryClient()
  for (const key of SEEN) client.setQueryData(key, 'read')
  await refresh(client)
  return SEEN.filter((key) => client.getQueryState(key)?.isInvalidated).map((key) => key.slice(0, 2).join(' '))
}

describe('what rows of each kind feed', () => {
  it.each<[string, string[], string[]]>([
    // A contact's name shows on its lists, its page, its members, and beside its records.
    [
      'a contact',
      ['contact'],
      [
        'contacts local-default',
        'contact c1',
        'contact-search 张',
        'contacts local-default',
        'project-contacts p1',
        'interactions local-default',
        'events local-default',
        'event e1',
        'project-events p1',
        'actions local-default',
        'project-actions p1',
        'note-link-candidates local-default',
        'search local-default',
        'entity-graph contact',
      ],
    ],
    ['a tag', ['tag'], ['contacts local-default', 'contact c1', 'contacts local-default', 'tags local-default', 'project-contacts p1', 'search local-default']],
    ['a tag on a contact', ['contact_tag'], ['contacts local-default', 'contact c1', 'contacts local-default', 'tags local-default', 'project-contacts p1']],
    // An interaction moves its contact's last interaction and countdown.
    [
      'an interaction',
      ['interaction'],
      ['contacts local-default', 'contact c1', 'contacts local-default', 'interactions local-default', 'note-link-candidates local-default', 'search local-default', 'entity-graph contact'],
    ],
    [
      'an event',
      ['event'],
      ['interactions local-default', 'events local-default', 'event e1', 'project-events p1', 'archive counts', 'note-link-candidates local-default', 'search local-default', 'entity-graph contact'],
    ],
    [
      'an action',
      ['action'],
      ['interactions local-default', 'actions local-default', 'project-actions p1', 'archive counts', 'note-link-candidates local-default', 'search local-default', 'entity-graph contact'],
    ],
    [
      'a project',
      ['project'],
      ['events local-default', 'event e1', 'actions local-default', 'projects local-default', 'archive counts', 'note-link-candidates local-default', 'search local-default', 'entity-graph contact'],
    ],
    ['a member', ['project_contact'], ['project-contacts p1', 'projects local-default', 'entity-graph contact']],
    ['a note', ['note'], ['notes local-default', 'note-backlinks local-default', 'search local-default', 'entity-graph contact']],
    ['a note link', ['note_entity'], ['notes local-default', 'note-backlinks local-default', 'entity-graph contact']],
    ['a reminder (keep in touch)', ['reminder'], ['contacts local-default', 'contact c1', 'contacts local-default']],
    ['an avatar', ['media'], ['contacts local-default', 'contact c1', 'contacts local-default', 'project-contacts p1']],
    ['a participant', ['entity_link'], ['events local-default', 'event e1', 'entity-graph contact']],
    ['a setting', ['setting'], ['settings local-default']],
    ['nothing', [], []],
    // A kind this page does not know yet: everything a kind feeds.
    [
      'a kind of a newer backend',
      ['sticker'],
      SEEN.map((k) => k.slice(0, 2).join(' ')).filter((k) => !['cloud-status', 'backup-import-notice local-default'].includes(k)),
    ],
  ])('%s', async (_name, kinds, expected) => {
    expect(await staleAfter((client) => refreshKinds(client, kinds))).toEqual(expected)
  })

  it('a restored backup refreshes what its kinds feed and the notice of an import cut short', async () => {
    const stale = await staleAfter((client) => refreshAfterRestore(client))
    for (const k of ['contact c1', 'tags local-default', 'events local-default', 'interactions local-default', 'actions local-default', 'settings local-default'])
      expect(stale).toContain(k)
    expect(stale).toContain('backup-import-notice local-default')
    expect(stale).not.toContain('notes local-default')
  })

  it('reads the kinds of the backend\'s word, and takes an unreadable word for every kind', () => {
    expect(changedKinds({ kinds: ['contact', 7, 'note'] })).toEqual(['contact', 'note'])
    expect(changedKinds({ kinds: Array.from({ length: 1000 }, () => 'contact') })).toHaveLength(64)
    expect(changedKinds(null)).toEqual(RECORD_KINDS)
    expect(changedKinds({ kinds: 'contact' })).toEqual(RECORD_KINDS)
  })

  it('names families only through the key table', () => {
    expect(familyKey('project-contacts')).toEqual(['project-contacts'])
    // @ts-expect-error: no query is kept under this family
    familyKey('contact-list')
    // @ts-expect-error: a kind feeds only families of the key table
    const wrong: Record<string, readonly QueryFamily[]> = { contact: ['contacts', 'people'] }
    expect(wrong).toBeDefined()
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
