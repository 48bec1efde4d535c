// What each change refreshes: the cached queries a change makes stale, per
// family module, so every page that makes the change refreshes the same.

import { QueryClientProvider } from '@tanstack/react-query'
import { act, render, waitFor } from '@testing-library/react'
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { AdapterProvider } from '../../src/lib/adapter'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { useUserId } from '../../src/lib/auth'
import { useCreateAction, useDeleteAction, useUpdateAction } from '../../src/lib/data/actions'
import { useUnarchiveOne } from '../../src/lib/data/archive'
import { useCloudLogout } from '../../src/lib/data/cloud'
import { useCreateContact, useDeleteContact, useUpdateContact } from '../../src/lib/data/contacts'
import { useCreateEvent, useUpdateEvent } from '../../src/lib/data/events'
import { useCreateInteraction, useDeleteInteraction, useUpdateInteraction } from '../../src/lib/data/interactions'
import { refreshAfterRestore } from '../../src/lib/data/backup'
import { useCreateNote, useDeleteNote, useUpdateNote } from '../../src/lib/data/notes'
import { queryKeys } from '../../src/lib/adapter/query'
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

// Every key a change refreshes is the key (or a prefix of the key) of a
// query some page reads: a refresh of a key no query has refreshes nothing,
// and usually means a page's query was renamed without its refresh.
const SRC = resolve(__dirname, '../../src')
function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return sources(path)
    return /\.(ts|tsx)$/.test(name) ? [path] : []
  })
}
/** The first element of the key of every query the page's sources read. */
function liveFamilies(): Set<string> {
  const families = new Set<string>()
  const named = queryKeys as Record<string, unknown>
  const familyOf = (name: string) => {
    const k = named[name]
    const key = typeof k === 'function' ? (k as (...a: unknown[]) => unknown[])('u', 'x', 'y') : (k as unknown[])
    return String(key[0])
  }
  for (const file of sources(SRC)) {
    const text = readFileSync(file, 'utf8')
    for (const m of text.matchAll(/queryKey:\s*(\[\.\.\.)?(queryKeys\.(\w+)|\['([\w-]+)'|(\w+))/g)) {
      // A refresh names keys too: only reads count.
      const before = text.slice(Math.max(0, (m.index ?? 0) - 40), m.index)
      if (/(invalidateQueries|QueriesData|removeQueries|refetchQueries)\(\{\s*$/.test(before)) continue
      if (m[3]) families.add(familyOf(m[3]))
      else if (m[4]) families.add(m[4])
      else if (m[5] === 'boardActionsKey') families.add('actions')
      else if (m[5]) {
        // A key kept in a constant of the module: const NAME = ['family', …].
        const held = new RegExp(`const ${m[5]} = \\['([\\w-]+)'`).exec(text)
        if (held) families.add(held[1])
      }
    }
  }
  return families
}

describe('refreshed keys', () => {
  it('every key a change or a restore refreshes belongs to a query some page reads', async () => {
    const live = liveFamilies()
    // Sanity: the scan finds the reads of several families.
    for (const f of ['contacts', 'notes', 'note-link-candidates', 'entity-graph', 'archive']) expect(live).toContain(f)
    const refreshed: unknown[][] = []
    const record = async (run: (h: ReturnType<typeof useAll>) => Promise<unknown>) => refreshed.push(...((await refreshedBy(run)) as unknown[][]))
    await record((h) => h.createInteraction({ user_id: U, contact_id: 'c1', summary: '喝茶', occurred_at: '2026-03-01T00:00:00.000Z' }))
    await record((h) => h.deleteTag('t1'))
    await record((h) => h.renameTag({ id: 't1', name: '校友' }))
    await record((h) => h.unarchiveOne('action', 'a1'))
    await record((h) => h.updateNote(U, 'n1', { id: 'n1', title: '记' }))
    await record((h) => h.createEvent({ user_id: U, title: '午餐', type: '其他', start_at: '2026-03-01T04:00:00.000Z' }))
    await record((h) => h.setMember('p1', 'c1', '决策人'))
    await record((h) => h.logout())
    const client = testQueryClient()
    const invalidate = client.invalidateQueries.bind(client)
    client.invalidateQueries = ((filters?: Parameters<typeof invalidate>[0]) => {
      refreshed.push(filters?.queryKey as unknown[])
      return invalidate(filters)
    }) as typeof client.invalidateQueries
    await refreshAfterRestore(client, U)
    const dead = refreshed.filter((k) => !live.has(String(k[0])))
    expect(dead).toEqual([])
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
