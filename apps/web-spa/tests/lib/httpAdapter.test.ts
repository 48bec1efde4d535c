import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { HttpAdapter, HttpError, qs } from '../../src/lib/adapter/http'
import type { TandrelAdapter } from '../../src/types'
import { loadSession, onSignOut, saveSession } from '../../src/lib/auth/storage'
import { installFakeFetch, type FakeAnswer } from '../support/fakeFetch'

beforeEach(() => {
  window.history.replaceState(null, '', '/today')
})
afterEach(() => {
  vi.unstubAllGlobals()
})

const contact = { id: 'c1', nickname: '老王' }
const page = { items: [contact], cursor: '2026-01-01T00:00:00.000Z,c1', has_more: true }

type Row = [
  name: string,
  call: (a: TandrelAdapter) => Promise<unknown>,
  method: string,
  path: string,
  body: unknown,
  reply: FakeAnswer,
  result: unknown,
]

// operation → method, path (without the cache stamp), body, and result for a reply
const rows: Row[] = [
  ['getLocalUser (user_id)', (a) => a.getLocalUser(), 'GET', '/api/auth/me', undefined, { body: { user_id: 'u9', email: 'a@b.cn' } }, { id: 'u9', name: null, email: 'a@b.cn' }],
  ['getLocalUser (id first)', (a) => a.getLocalUser(), 'GET', '/api/auth/me', undefined, { body: { id: 'u1', user_id: 'u2' } }, { id: 'u1', name: null, email: null }],
  ['getLocalUser (neither)', (a) => a.getLocalUser(), 'GET', '/api/auth/me', undefined, { body: {} }, { id: '', name: null, email: null }],
  ['getStartupInfo', (a) => a.getStartupInfo(), 'GET', '/api/diagnostic/startup', undefined, { body: { server_ready: true, error: null } }, { server_ready: true, error: null }],
  // the paged lists keep their whole object
  ['contacts.list', (a) => a.contacts.list({ user_id: 'u1', search: '王 五', limit: 50, cursor: null }), 'GET', '/api/contacts?user_id=u1&search=%E7%8E%8B%20%E4%BA%94&limit=50', undefined, { body: page }, page],
  ['notes.list', (a) => a.notes.list('u1', 'x,1'), 'GET', '/api/notes?cursor=x%2C1', undefined, { body: page }, page],
  ['notes.list first page', (a) => a.notes.list('u1'), 'GET', '/api/notes', undefined, { body: page }, page],
  // The service answers whole notes: the rows keep 300 characters of each body, whole characters only.
  ...(() => {
    const note = (id: string, body: string) => ({ id, title: `t${id}`, body, created_at: 'c', updated_at: 'u', user_id: 'u1' })
    const row = (id: string, excerpt: string, cut: boolean) => ({ id, title: `t${id}`, excerpt, excerpt_cut: cut, created_at: 'c', updated_at: 'u' })
    const notes = [note('a', '短'), note('b', '字'.repeat(300)), note('c', '😀'.repeat(301)), note('d', 'x'.repeat(299) + '😀😀')]
    const rows = [row('a', '短', false), row('b', '字'.repeat(300), false), row('c', '😀'.repeat(300), true), row('d', 'x'.repeat(299) + '😀', true)]
    return [
      ['notes.listRows', (a) => a.notes.listRows('u1', null, '周会'), 'GET', '/api/notes?q=%E5%91%A8%E4%BC%9A', undefined,
        { body: { items: notes, cursor: 'u,d', has_more: false } }, { items: rows, cursor: 'u,d', has_more: false }],
    ] as Row[]
  })(),
  // every other list is unwrapped
  ['projects.list', (a) => a.projects.list({ user_id: 'u1', archived: 'all' }), 'GET', '/api/projects?user_id=u1&archived=all', undefined, { body: page }, [contact]],
  ['events.list', (a) => a.events.list({ user_id: 'u1' }), 'GET', '/api/events?user_id=u1', undefined, { body: page }, [contact]],
  ['actions.list', (a) => a.actions.list(), 'GET', '/api/actions', undefined, { body: [contact] }, [contact]],
  ['interactions.list', (a) => a.interactions.list({ contact_id: 'c1' }), 'GET', '/api/interactions?contact_id=c1', undefined, { body: page }, [contact]],
  ['reminders.list', (a) => a.reminders.list({ user_id: 'u1', include_dismissed: false }), 'GET', '/api/reminders?user_id=u1&include_dismissed=false', undefined, { body: page }, [contact]],
  ['tags.list', (a) => a.tags.list('u1'), 'GET', '/api/tags?user_id=u1', undefined, { body: page }, [contact]],
  ['settings.list', (a) => a.settings.list('u1'), 'GET', '/api/settings?user_id=u1', undefined, { body: page }, [contact]],
  ['media.listByOwner', (a) => a.media.listByOwner({ kind: 'avatar', owner_type: 'contact', owner_id: 'c 1' }), 'GET', '/api/media?kind=avatar&owner_type=contact&owner_id=c%201', undefined, { body: page }, [contact]],
  ['apiKeys.list', (a) => a.apiKeys.list('u1'), 'GET', '/api/api_keys?user_id=u1', undefined, { body: page }, [contact]],
  // a reply whose "items" is no list stays whole
  ['projects.get', (a) => a.projects.get('p1'), 'GET', '/api/projects/p1', undefined, { body: { id: 'p1', items: 3 } }, { id: 'p1', items: 3 }],
  // records: every id in a path is encoded
  ['contacts.get', (a) => a.contacts.get('a/b?c'), 'GET', '/api/contacts/a%2Fb%3Fc', undefined, { body: contact }, contact],
  ['contacts.create', (a) => a.contacts.create({ user_id: 'u1', nickname: '老王' }), 'POST', '/api/contacts', { user_id: 'u1', nickname: '老王' }, { status: 201, body: contact }, contact],
  ['contacts.update', (a) => a.contacts.update({ id: 'c 1', company: null }), 'PUT', '/api/contacts/c%201', { id: 'c 1', company: null }, { body: contact }, contact],
  ['contacts.delete', (a) => a.contacts.delete('c#1'), 'DELETE', '/api/contacts/c%231', undefined, { status: 204 }, undefined],
  ['events.update', (a) => a.events.update({ id: 'e/1', title: 'x' }), 'PUT', '/api/events/e%2F1', { id: 'e/1', title: 'x' }, { body: { id: 'e/1' } }, { id: 'e/1' }],
  ['actions.delete', (a) => a.actions.delete('a1'), 'DELETE', '/api/actions/a1', undefined, { status: 200, body: '' }, undefined],
  ['interactions.get', (a) => a.interactions.get('i%1'), 'GET', '/api/interactions/i%251', undefined, { body: { id: 'i%1' } }, { id: 'i%1' }],
  ['projects.stages', (a) => a.projects.stages('sales'), 'GET', '/api/projects/stages?template=sales', undefined, { body: ['线索', '成交'] }, ['线索', '成交']],
  // Today's due actions and suggestions: worked out over the service's first rows.
  [
    'actions.due',
    (a) => a.actions.due({ before: '2026-12-16T00:00:00.000Z', now: '2026-12-13T12:00:00.000Z', limit: 1 }),
    'GET',
    '/api/actions?archived=false&limit=200',
    undefined,
    {
      body: [
        { id: 'late', status: 'open', priority: 1, due_at: '2026-12-12T00:00:00.000Z' },
        { id: 'high', status: 'inbox', priority: 3, due_at: '2026-12-15T00:00:00.000Z' },
        { id: 'after', status: 'open', priority: 3, due_at: '2026-12-17T00:00:00.000Z' },
        { id: 'waiting', status: 'waiting', priority: 3, due_at: '2026-12-12T00:00:00.000Z' },
      ],
    },
    { items: [{ id: 'high', status: 'inbox', priority: 3, due_at: '2026-12-15T00:00:00.000Z' }], total: 2, overdue: 1 },
  ],
  ['contacts.keepInTouchDue', (a) => a.contacts.keepInTouchDue({ before: '2026-12-21T12:00:00.000Z' }), 'GET', '/api/contacts?sort_by=last_interaction_at&limit=200', undefined, { body: { items: [], has_more: false } }, { items: [], total: 0 }],
  ['events.upcoming', (a) => a.events.upcoming('u1', 5), 'GET', '/api/events/upcoming?user_id=u1&limit=5', undefined, { body: [] }, []],
  ['projectContacts.list', (a) => a.projectContacts.list('p/1'), 'GET', '/api/projects/p%2F1/contacts', undefined, { body: [] }, []],
  ['projectContacts.add', (a) => a.projectContacts.add('p1', 'c1'), 'POST', '/api/projects/p1/contacts', { contact_id: 'c1', role: null }, { body: { ok: true } }, undefined],
  ['projectContacts.add role', (a) => a.projectContacts.add('p1', 'c1', '决策人'), 'POST', '/api/projects/p1/contacts', { contact_id: 'c1', role: '决策人' }, { status: 204 }, undefined],
  ['projectContacts.remove', (a) => a.projectContacts.remove('p1', 'c?1'), 'DELETE', '/api/projects/p1/contacts/c%3F1', undefined, { status: 204 }, undefined],
  ['graph.get', (a) => a.graph.get('contact', 'c#1'), 'GET', '/api/entities/contact/c%231/graph', undefined, { body: { nodes: [] } }, { nodes: [] }],
  ['reminders.create', (a) => a.reminders.create({ user_id: 'u1', trigger_at: '2026-01-01T00:00:00.000Z' }), 'POST', '/api/reminders', { user_id: 'u1', trigger_at: '2026-01-01T00:00:00.000Z' }, { body: { id: 'r1' } }, { id: 'r1' }],
  ['reminders.update', (a) => a.reminders.update({ id: 'r1', dispatched: true }), 'PUT', '/api/reminders/r1', { id: 'r1', dispatched: true }, { body: { id: 'r1' } }, { id: 'r1' }],
  ['reminders.dismiss', (a) => a.reminders.dismiss('r/1'), 'POST', '/api/reminders/r%2F1/dismiss', undefined, { body: { id: 'r1' } }, undefined],
  ['tags.create', (a) => a.tags.create({ user_id: 'u1', name: '朋友' }), 'POST', '/api/tags', { user_id: 'u1', name: '朋友' }, { body: { id: 't1' } }, { id: 't1' }],
  ['tags.delete', (a) => a.tags.delete('t 1'), 'DELETE', '/api/tags/t%201', undefined, { status: 204 }, undefined],
  ['notes.get', (a) => a.notes.get('u1', 'n/1'), 'GET', '/api/notes/n%2F1', undefined, { body: { id: 'n/1' } }, { id: 'n/1' }],
  ['notes.create', (a) => a.notes.create('u1', { title: 't', body: 'b' }), 'POST', '/api/notes', { title: 't', body: 'b' }, { body: { id: 'n1' } }, { id: 'n1' }],
  ['notes.update', (a) => a.notes.update('u1', 'n1', { title: 't2' }), 'PUT', '/api/notes/n1', { title: 't2' }, { body: { id: 'n1' } }, { id: 'n1' }],
  ['notes.delete', (a) => a.notes.delete('u1', 'n1'), 'DELETE', '/api/notes/n1', undefined, { status: 204 }, true],
  ['notes.listBacklinks', (a) => a.notes.listBacklinks('u1', 'contact', 'c 1'), 'GET', '/api/notes/backlinks?entity_type=contact&entity_id=c%201', undefined, { body: [] }, []],
  ['notes.listEntityLinks', (a) => a.notes.listEntityLinks('u1', 'n/1'), 'GET', '/api/notes/n%2F1/entities', undefined, { body: [] }, []],
  ['settings.upsert', (a) => a.settings.upsert('u1', 'k', 'v'), 'POST', '/api/settings/upsert', { user_id: 'u1', key: 'k', value: 'v' }, { body: { key: 'k' } }, { key: 'k' }],
  ['settings.delete', (a) => a.settings.delete('u1', 'a b&c'), 'DELETE', '/api/settings?user_id=u1&key=a%20b%26c', undefined, { status: 204 }, undefined],
  ['search.query', (a) => a.search.query('u1', '老王', 20), 'GET', '/api/search?user_id=u1&q=%E8%80%81%E7%8E%8B&limit=20&include_archived=true', undefined, { body: { contacts: [] } }, { contacts: [] }],
  ['search.query live only', (a) => a.search.query('u1', 'x', undefined, { include_archived: false }), 'GET', '/api/search?user_id=u1&q=x&include_archived=false', undefined, { body: {} }, {}],
  ['archive.summary', (a) => a.archive.summary('u1'), 'GET', '/api/archive/summary?user_id=u1', undefined, { body: { action_count: 1 } }, { action_count: 1 }],
  ['archive.counts', (a) => a.archive.counts('u1'), 'GET', '/api/archive/counts?user_id=u1', undefined, { body: { action: 2 } }, { action: 2 }],
  ['archive.list', (a) => a.archive.list('u1', 'action'), 'GET', '/api/archive/list?user_id=u1&entity=action&limit=500', undefined, { body: { items: [] } }, []],
  ['archive.unarchiveOne', (a) => a.archive.unarchiveOne('u1', 'event', 'e1'), 'POST', '/api/archive/unarchive-one', { user_id: 'u1', entity: 'event', id: 'e1' }, { body: { ok: 1 } }, undefined],
  ['archive.bulkUnarchive', (a) => a.archive.bulkUnarchive('u1', 'project'), 'POST', '/api/archive/bulk-unarchive', { user_id: 'u1', entity: 'project' }, { body: { unarchived: 3 } }, { unarchived: 3 }],
  ['archive.sweep', (a) => a.archive.sweep('u1'), 'POST', '/api/archive/sweep', { user_id: 'u1' }, { body: { archived: 4 } }, { archived: 4 }],
  ['apiKeys.create', (a) => a.apiKeys.create('u1', { name: 'Codex' }), 'POST', '/api/api_keys', { user_id: 'u1', name: 'Codex' }, { body: { name: 'Codex', key: 'tk_1' } }, { name: 'Codex', key: 'tk_1' }],
  ['apiKeys.reveal', (a) => a.apiKeys.reveal('u1', 'k/1'), 'GET', '/api/api_keys/k%2F1/plaintext?user_id=u1', undefined, { body: { key: 'tk_1' } }, { key: 'tk_1' }],
  ['apiKeys.revoke', (a) => a.apiKeys.revoke('u1', 'k 1'), 'DELETE', '/api/api_keys/k%201?user_id=u1', undefined, { status: 204 }, undefined],
  ['media.delete', (a) => a.media.delete('m/1'), 'DELETE', '/api/media/m%2F1', undefined, { status: 204 }, undefined],
]

describe('HttpAdapter requests', () => {
  it.each(rows)('%s', async (_name, call, method, path, body, reply, result) => {
    const f = installFakeFetch(() => reply)
    await expect(call(new HttpAdapter())).resolves.toEqual(result)
    expect(f.requests).toHaveLength(1)
    const [req] = f.requests
    expect(req.method).toBe(method)
    expect(req.path).toBe(path)
    expect(req.body).toEqual(body)
    // GET carries a cache stamp, nothing else does
    expect(/[?&]_t=\d+$/.test(req.url)).toBe(method === 'GET')
    expect(req.headers['content-type']).toBe('application/json')
  })

  it('joins the API base with one slash and sends the stored bearer token', async () => {
    const f = installFakeFetch(() => ({ body: [] }))
    await new HttpAdapter('https://api.example.com/').tags.list('u1')
    expect(f.requests[0].path).toBe('https://api.example.com/api/tags?user_id=u1')
    expect(f.requests[0].headers.authorization).toBeUndefined()
    saveSession({ user_id: 'u1', access_token: 'tok-1' })
    await new HttpAdapter('').tags.delete('t1')
    expect(f.requests[1].url).toBe('/api/tags/t1')
    expect(f.requests[1].headers.authorization).toBe('Bearer tok-1')
  })

  it('stamps two GETs in the same millisecond differently, after "?" or "&"', async () => {
    const f = installFakeFetch(() => ({ body: [] }))
    vi.spyOn(Date, 'now').mockReturnValue(1_800_000_000_000)
    const a = new HttpAdapter()
    await a.actions.list()
    await a.actions.list({ user_id: 'u1' })
    await a.actions.list()
    const stamps = f.requests.map((r) => /[?&]_t=(\d+)$/.exec(r.url)![1])
    expect(new Set(stamps).size).toBe(3)
    expect(f.requests[0].url).toMatch(/^\/api\/actions\?_t=\d+$/)
    expect(f.requests[1].url).toMatch(/^\/api\/actions\?user_id=u1&_t=\d+$/)
  })

  it.each([
    ['cloud.status', (a: TandrelAdapter) => a.cloud.status(), 'cloud sync is desktop-only'],
    ['cloud.login', (a: TandrelAdapter) => a.cloud.login({ server_url: 'x', email: 'e', password: 'p' }), 'cloud sync is desktop-only'],
    ['cloud.syncNow', (a: TandrelAdapter) => a.cloud.syncNow(), 'cloud sync is desktop-only'],
    ['md.readFile', (a: TandrelAdapter) => a.md.readFile('/x.md'), '.md 编辑器仅桌面版可用'],
    ['md.exportNoteAsMd', (a: TandrelAdapter) => a.md.exportNoteAsMd('u', 'n', '/x.md'), '.md 编辑器仅桌面版可用'],
    ['md.convertExternalFile', (a: TandrelAdapter) => a.md.convertExternalFile('/x.docx'), '非 .md 文件转换仅桌面版可用'],
    ['md.convertSiblingMdPath', (a: TandrelAdapter) => a.md.convertSiblingMdPath('/x.docx'), '仅桌面版可用'],
    ['actions.boardCounts', (a: TandrelAdapter) => a.actions.boardCounts({ now: 'N', day_start: 'D' }), '仅桌面版可用'],
    ['contacts.listCounts', (a: TandrelAdapter) => a.contacts.listCounts({}), '仅桌面版可用'],
    ['projects.counts', (a: TandrelAdapter) => a.projects.counts('p', 'C'), '仅桌面版可用'],
    ['notifications.show', (a: TandrelAdapter) => a.notifications.show({ title: 't' }), 'Use browser Notification API directly on web'],
  ])('%s rejects without a request', async (_n, call, text) => {
    const f = installFakeFetch()
    await expect(call(new HttpAdapter())).rejects.toThrow(text)
    expect(f.requests).toHaveLength(0)
  })

  it.each([
    ['md.convertSupportedFormats', (a: TandrelAdapter) => a.md.convertSupportedFormats(), []],
    ['md.getRecentFiles', (a: TandrelAdapter) => a.md.getRecentFiles(), []],
    ['md.addRecentFile', (a: TandrelAdapter) => a.md.addRecentFile('/a.md'), []],
    ['md.clearRecentFiles', (a: TandrelAdapter) => a.md.clearRecentFiles(), undefined],
    ['notifications.permission', (a: TandrelAdapter) => a.notifications.permission(), 'default'],
    ['notifications.requestPermission', (a: TandrelAdapter) => a.notifications.requestPermission(), 'default'],
  ])('%s answers without a request', async (_n, call, value) => {
    const f = installFakeFetch()
    await expect(call(new HttpAdapter())).resolves.toEqual(value)
    expect(f.requests).toHaveLength(0)
  })
})

describe('HttpAdapter failures', () => {
  it('names the request and the answer', async () => {
    installFakeFetch(() => ({ status: 500, body: 'db down' }))
    const err = await new HttpAdapter().tags.list('u1').catch((e: unknown) => e)
    expect(err).toBeInstanceOf(HttpError)
    expect((err as HttpError).status).toBe(500)
    expect((err as HttpError).message).toBe('GET /api/tags?user_id=u1: 500 Internal Server Error — db down')
  })

  it('says "HTTP status" when the body cannot be read', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => ({ ok: false, status: 502, statusText: 'Bad Gateway', text: () => Promise.reject(new Error('reset')) })),
    )
    await expect(new HttpAdapter().contacts.delete('c1')).rejects.toThrow(/^HTTP 502 Bad Gateway$/)
  })

  it('rejects a reply that is no JSON instead of passing garbage on', async () => {
    installFakeFetch(() => ({ body: '<html>' }))
    await expect(new HttpAdapter().contacts.get('c1')).rejects.toThrow('GET /api/contacts/c1: 200 OK')
  })

  it.each([
    ['get', (a: TandrelAdapter) => a.notes.get('u1', 'n1'), null],
    ['update', (a: TandrelAdapter) => a.notes.update('u1', 'n1', { title: 'x' }), null],
    ['delete', (a: TandrelAdapter) => a.notes.delete('u1', 'n1'), false],
  ])('notes.%s answers a 404 with %j, and still rejects other failures', async (_n, call, value) => {
    const f = installFakeFetch(() => ({ status: 404, body: 'gone' }))
    await expect(call(new HttpAdapter())).resolves.toEqual(value)
    f.setHandler(() => ({ status: 500, body: 'boom' }))
    await expect(call(new HttpAdapter())).rejects.toThrow('500 Internal Server Error — boom')
  })

  it('a 404 elsewhere rejects', async () => {
    installFakeFetch(() => ({ status: 404, body: '' }))
    await expect(new HttpAdapter().contacts.get('c1')).rejects.toThrow('GET /api/contacts/c1: 404 Not Found — ')
  })
})

describe('a 401 answer', () => {
  it('on a framed page ends the sign-in, clears listeners and moves to the sign-in page once', async () => {
    window.history.replaceState(null, '', '/contacts?tag=t%201')
    saveSession({ user_id: 'u1', access_token: 'tok' })
    window.localStorage.setItem('tandrel.email', 'a@b.cn')
    const ended = vi.fn()
    const stop = onSignOut(ended)
    const pops = vi.fn()
    window.addEventListener('popstate', pops)
    const before = window.history.length
    installFakeFetch(() => ({ status: 401, body: 'expired' }))
    const a = new HttpAdapter()
    await expect(a.contacts.list({ user_id: 'u1' })).rejects.toMatchObject({ status: 401 })
    await expect(a.tags.list('u1')).rejects.toMatchObject({ status: 401 })
    stop()
    window.removeEventListener('popstate', pops)
    expect(window.location.pathname + window.location.search).toBe('/login?next=' + encodeURIComponent('/contacts?tag=t%201'))
    expect(window.history.length - before).toBe(1)
    expect(pops).toHaveBeenCalledTimes(1)
    expect(loadSession()).toBeNull()
    expect(window.localStorage.getItem('tandrel.email')).toBe('a@b.cn')
    expect(ended).toHaveBeenCalledTimes(2)
  })

  it.each(['/reset-password?token=abc', '/login?next=%2Ftoday', '/forgot-password'])('on the public page %s ends the sign-in but stays', async (path) => {
    window.history.replaceState(null, '', path)
    saveSession({ user_id: 'u1', access_token: 'tok' })
    installFakeFetch(() => ({ status: 401 }))
    await expect(new HttpAdapter().reminders.list({ user_id: 'u1' })).rejects.toBeInstanceOf(HttpError)
    expect(window.location.pathname + window.location.search).toBe(path)
    expect(loadSession()).toBeNull()
  })
})

describe('media', () => {
  it('uploads multipart form data with only the bearer header', async () => {
    saveSession({ user_id: 'u1', access_token: 'tok' })
    const f = installFakeFetch(() => ({ status: 201, body: { id: 'm1', storage_key: 'u1/m1.png' } }))
    const item = await new HttpAdapter().media.upload({ kind: 'avatar', owner_type: 'contact', owner_id: 'c1', bytes: new Uint8Array([1, 2, 3]), mime: 'image/png' })
    expect(item).toEqual({ id: 'm1', storage_key: 'u1/m1.png' })
    const [req] = f.requests
    expect(req.method).toBe('POST')
    expect(req.url).toBe('/api/media')
    expect(req.headers).toEqual({ authorization: 'Bearer tok' })
    const form = req.rawBody as FormData
    expect([form.get('kind'), form.get('owner_type'), form.get('owner_id')]).toEqual(['avatar', 'contact', 'c1'])
    const file = form.get('file') as File
    expect([file.name, file.type, file.size]).toEqual(['upload', 'image/png', 3])
  })

  it('names the file as given and reports a refused upload', async () => {
    const f = installFakeFetch(() => ({ status: 413, body: 'too big' }))
    const err = await new HttpAdapter()
      .media.upload({ kind: 'avatar', owner_type: 'contact', owner_id: 'c1', bytes: new ArrayBuffer(2), mime: 'image/jpeg', filename: '头像.jpg' })
      .catch((e: Error) => e)
    expect((err as Error).message).toBe('POST /api/media: 413 Payload Too Large — too big')
    expect(((f.requests[0].rawBody as FormData).get('file') as File).name).toBe('头像.jpg')
  })

  it.each(['url', 'getBlobDataUrl'] as const)('%s gives the file address under the API base with each key segment encoded', async (op) => {
    const f = installFakeFetch(() => ({ body: { id: 'm 1', storage_key: 'u1/avatars/a b#?.png' } }))
    const url = await new HttpAdapter('https://api.example.com').media[op]('m 1')
    expect(f.requests[0].path).toBe('https://api.example.com/api/media/m%201')
    expect(url).toMatch(/^https:\/\/api\.example\.com\/files\/u1\/avatars\/a%20b%23%3F\.png\?_t=\d+$/)
  })

  it('rejects a media item without a storage key', async () => {
    installFakeFetch(() => ({ body: { id: 'm1' } }))
    await expect(new HttpAdapter().media.url('m1')).rejects.toThrow('storage_key')
  })
})

describe('query strings', () => {
  it.each([
    [{}, ''],
    [null, ''],
    [{ a: null, b: undefined }, ''],
    [{ a: 0, b: false, c: '' }, '?a=0&b=false&c='],
    [{ 'a b': 'x&y=z' }, '?a%20b=x%26y%3Dz'],
  ])('%j → %j', (params, text) => {
    expect(qs(params)).toBe(text)
  })
})

describe('quick.parse in a browser', () => {
  it('posts the trimmed text and the names with the bearer token', async () => {
    saveSession({ user_id: 'u1', access_token: 'tok' })
    const f = installFakeFetch(() => ({ body: { kind: 'action', summary: '买票' } }))
    await expect(new HttpAdapter().quick.parse('u1', '  明天 买票 ', ['老王'])).resolves.toEqual({ kind: 'action', summary: '买票' })
    expect(f.requests[0]).toMatchObject({ url: '/api/quick/parse', method: 'POST', body: { text: '明天 买票', contact_names: ['老王'] } })
    expect(f.requests[0].headers.authorization).toBe('Bearer tok')
  })

  it('rejects a failure with the status and the text', async () => {
    installFakeFetch(() => ({ status: 500, body: 'parser down' }))
    await expect(new HttpAdapter().quick.parse('u1', 'x', [])).rejects.toThrow(/^POST \/api\/quick\/parse: 500 — parser down$/)
  })
})

describe('cards.extract in a browser', () => {
  it('posts the photo as a multipart file with the bearer token', async () => {
    saveSession({ user_id: 'u1', access_token: 'tok' })
    const f = installFakeFetch(() => ({ body: { raw_text: '张三', fields: {} } }))
    await expect(new HttpAdapter().cards.extract(new Blob(['x']), 'data:image/jpeg;base64,AQID')).resolves.toEqual({ raw_text: '张三', fields: {} })
    expect(f.requests[0]).toMatchObject({ url: '/api/cards/extract', method: 'POST' })
    expect(f.requests[0].headers.authorization).toBe('Bearer tok')
    const file = (f.requests[0].body as FormData).get('file') as File
    expect(file.type).toBe('image/jpeg')
    expect(file.size).toBe(3)
  })

  it.each([
    [413, '图片过大，请压缩到 10MB 以下'],
    [504, 'OCR 处理超时，请上传更小的图片'],
    [500, 'ocr failed: 500 down'],
  ])('says what a %i answer means', async (status, text) => {
    installFakeFetch(() => ({ status, body: 'down' }))
    await expect(new HttpAdapter().cards.extract(new Blob(['x']), 'data:image/png;base64,AQID')).rejects.toThrow(text)
  })
})

describe('voice and start-up files in a browser', () => {
  it('refuses voice recognition before sending anything', async () => {
    const f = installFakeFetch()
    await expect(new HttpAdapter().voice.recognize(new Blob(['x']))).rejects.toThrow('云端语音识别仅在桌面客户端中可用')
    expect(f.requests).toHaveLength(0)
  })

  it('has no start-up file to hand over', async () => {
    const f = installFakeFetch()
    await expect(new HttpAdapter().md.takePendingPath()).resolves.toBeNull()
    expect(f.requests).toHaveLength(0)
  })
})
