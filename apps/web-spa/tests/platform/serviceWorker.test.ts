// The service worker "/sw.js" run against fakes of the worker's world: its
// caches, the network and the open windows.

import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it, vi } from 'vitest'
import { fillWorkerFiles, pageFiles } from '../../sw-files'

const SOURCE = readFileSync(resolve(__dirname, '../../public/sw.js'), 'utf8')
const ORIGIN = 'https://app.example.com'

interface FakeResponse {
  status: number
  type: string
  ok: boolean
  text: string
  clone(): FakeResponse
}

function res(text: string, status = 200, type = 'basic'): FakeResponse {
  const r: FakeResponse = { status, type, ok: status >= 200 && status < 300, text, clone: () => res(text, status, type) }
  return r
}

interface FakeRequest {
  url: string
  method: string
  mode: string
  headers: { get(name: string): string | null }
}

function req(path: string, opts: { method?: string; mode?: string; accept?: string } = {}): FakeRequest {
  const url = /^[a-z-]+:/.test(path) ? path : ORIGIN + path
  return {
    url,
    method: opts.method ?? 'GET',
    mode: opts.mode ?? 'cors',
    headers: { get: (name: string) => (name.toLowerCase() === 'accept' ? (opts.accept ?? '*/*') : null) },
  }
}

const keyOf = (r: FakeRequest | string) => (typeof r === 'string' ? new URL(r, ORIGIN).href : r.url)

class FakeCache {
  entries = new Map<string, FakeResponse>()
  constructor(private network: (r: FakeRequest | string) => Promise<FakeResponse>) {}
  async match(r: FakeRequest | string) {
    return this.entries.get(keyOf(r))
  }
  async put(r: FakeRequest | string, response: FakeResponse) {
    this.entries.set(keyOf(r), response)
  }
  async addAll(list: string[]) {
    const answers = await Promise.all(list.map((u) => this.network(u)))
    if (answers.some((a) => !a.ok)) throw new TypeError('addAll: a request failed')
    list.forEach((u, i) => this.entries.set(keyOf(u), answers[i]))
  }
}

/** Loads sw.js into a fresh fake worker; `network` answers its fetches. */
function loadWorker(network: (url: string) => FakeResponse | 'offline' = () => res('net'), source = SOURCE) {
  const listeners = new Map<string, (e: unknown) => void>()
  const fetched: string[] = []
  const fetchFn = vi.fn(async (r: FakeRequest | string) => {
    const url = keyOf(r)
    fetched.push(url)
    const out = network(url)
    if (out === 'offline') throw new TypeError('offline')
    return out
  })
  const stores = new Map<string, FakeCache>()
  const caches = {
    open: vi.fn(async (name: string) => {
      if (!stores.has(name)) stores.set(name, new FakeCache(fetchFn))
      return stores.get(name)!
    }),
    keys: async () => [...stores.keys()],
    delete: vi.fn(async (name: string) => stores.delete(name)),
  }
  const windows: { url: string; focus: ReturnType<typeof vi.fn> }[] = []
  const self = {
    location: new URL(ORIGIN + '/sw.js'),
    addEventListener: (type: string, fn: (e: unknown) => void) => listeners.set(type, fn),
    skipWaiting: vi.fn(async () => undefined),
    clients: {
      claim: vi.fn(async () => undefined),
      matchAll: vi.fn(async () => windows),
      openWindow: vi.fn(async () => null),
    },
    registration: { showNotification: vi.fn(async () => undefined) },
  }
  const ResponseFake = { error: () => res('', 0, 'error') }
  new Function('self', 'caches', 'fetch', 'Response', source)(self, caches, fetchFn, ResponseFake)

  /** Dispatches one event; resolves with what it answered and after everything it waits for. */
  async function dispatch(type: string, fields: Record<string, unknown>) {
    const waits: Promise<unknown>[] = []
    let answered: Promise<FakeResponse> | undefined
    const event = {
      ...fields,
      waitUntil: (p: Promise<unknown>) => waits.push(p),
      respondWith: (p: Promise<FakeResponse>) => (answered = p),
    }
    listeners.get(type)!(event)
    const response = answered ? await answered : undefined
    // waits may add further waits
    for (let i = 0; i < waits.length; i++) await waits[i]
    return response
  }
  const cache = () => stores.get('tandrel-v7')
  return { self, caches, stores, cache, fetched, windows, dispatch, fetchFn }
}

const PRECACHE = [
  '/',
  '/login',
  '/forgot-password',
  '/reset-password',
  '/today',
  '/contacts',
  '/calendar',
  '/actions',
  '/reminders',
  '/tags',
  '/settings',
  '/manifest.json',
  '/icon-192.png',
  '/icon-512.png',
  '/icon.png',
  '/logo.svg',
]

describe('the page files of a build', () => {
  it('are the emitted scripts and styles, as addresses', () => {
    expect(pageFiles(['spa/Calendar-x1.js', 'index.html', 'spa/workForms-y2.css', 'icon.png', 'spa/index-z3.js'])).toEqual([
      '/spa/Calendar-x1.js',
      '/spa/index-z3.js',
      '/spa/workForms-y2.css',
    ])
  })

  it('install stores them beside the pre-cached pages, so a pre-cached page finds its code offline', async () => {
    const files = ['/spa/Calendar-x1.js', '/spa/workForms-y2.css']
    const source = fillWorkerFiles(SOURCE, files)
    let online = true
    const w = loadWorker((url) => (online ? res('file ' + new URL(url).pathname) : 'offline'), source)
    await w.dispatch('install', {})
    const [name, cache] = [...w.stores.entries()][0]
    // A new list is a new cache: the next build's worker installs afresh.
    expect(name).toMatch(/^tandrel-v7-[0-9a-f]{12}$/)
    expect(fillWorkerFiles(SOURCE, ['/spa/Calendar-x2.js'])).not.toContain(name)
    expect([...cache.entries.keys()]).toEqual([...PRECACHE, ...files].map((p) => ORIGIN + p))
    online = false
    const answer = await w.dispatch('fetch', { request: req('/spa/workForms-y2.css') })
    expect(answer?.text).toBe('file /spa/workForms-y2.css')
  })

  it('a worker without the lines the build writes fails the build', () => {
    expect(() => fillWorkerFiles(SOURCE.replace('const PAGE_FILES = []', ''), [])).toThrow(/PAGE_FILES/)
  })
})

describe('install and activate', () => {
  it('install fills "tandrel-v7" with the pre-cached addresses in order, then takes over', async () => {
    const w = loadWorker((url) => res('file ' + new URL(url).pathname))
    await w.dispatch('install', {})
    expect([...w.cache()!.entries.keys()]).toEqual(PRECACHE.map((p) => ORIGIN + p))
    expect(w.self.skipWaiting).toHaveBeenCalledTimes(1)
  })

  it('activate deletes every other cache and claims the open pages', async () => {
    const w = loadWorker()
    for (const name of ['tandrel-v6', 'tandrel-v7', 'other']) await w.caches.open(name)
    await w.dispatch('activate', {})
    expect([...w.stores.keys()]).toEqual(['tandrel-v7'])
    expect(w.self.clients.claim).toHaveBeenCalledTimes(1)
  })
})

describe('which requests it handles', () => {
  it.each([
    ['a file of the site', req('/spa/index-1.js'), true],
    ['a page load', req('/contacts', { mode: 'navigate' }), true],
    ['a POST', req('/spa/index-1.js', { method: 'POST' }), false],
    ['the REST interface', req('/api/contacts'), false],
    ['a REST page load', req('/api/auth/me', { accept: 'text/html' }), false],
    ['private media', req('/files/u1/avatars/a.png'), false],
    ['another origin', req('https://api.example.com/spa/x.js'), false],
    ['another scheme', req('chrome-extension://abc/x.js'), false],
  ])('%s: %s', async (_n, request, handled) => {
    const w = loadWorker()
    const answer = await w.dispatch('fetch', { request })
    expect(answer !== undefined).toBe(handled)
    // an unhandled request goes to the network untouched, by the browser itself
    expect(w.fetched).toEqual(handled ? [request.url] : [])
    if (!handled) expect(w.stores.size).toBe(0)
  })
})

describe('page loads: network first', () => {
  it.each([
    ['a navigation', { mode: 'navigate' }],
    ['an Accept with text/html', { accept: 'text/html,application/xhtml+xml' }],
  ])('%s gets the network answer and keeps a copy', async (_n, opts) => {
    const w = loadWorker(() => res('fresh page'))
    const answer = await w.dispatch('fetch', { request: req('/contacts/c1', opts) })
    expect(answer!.text).toBe('fresh page')
    expect(w.cache()!.entries.get(ORIGIN + '/contacts/c1')!.text).toBe('fresh page')
  })

  it('offline: the cached copy of that page, else the cached "/", else an error', async () => {
    const w = loadWorker(() => 'offline')
    const cache = await w.caches.open('tandrel-v7')
    await cache.put('/', res('root'))
    await cache.put('/today', res('today page'))
    expect((await w.dispatch('fetch', { request: req('/today', { mode: 'navigate' }) }))!.text).toBe('today page')
    expect((await w.dispatch('fetch', { request: req('/never/loaded', { mode: 'navigate' }) }))!.text).toBe('root')
    cache.entries.clear()
    expect((await w.dispatch('fetch', { request: req('/today', { mode: 'navigate' }) }))!.type).toBe('error')
  })

  it.each([
    ['a failure status', res('oops', 500)],
    ['a 203 answer', res('x', 203)],
    ['an opaque answer', res('x', 200, 'opaque')],
    ['a cors answer', res('x', 200, 'cors')],
  ])('passes %s on without keeping it', async (_n, answer) => {
    const w = loadWorker(() => answer)
    expect(await w.dispatch('fetch', { request: req('/today', { mode: 'navigate' }) })).toBe(answer)
    expect(w.cache()?.entries.size ?? 0).toBe(0)
  })
})

describe('other files: cache first, refreshed in the background', () => {
  it('answers from the cache and stores the network copy for next time', async () => {
    const w = loadWorker(() => res('new'))
    const cache = await w.caches.open('tandrel-v7')
    await cache.put('/logo.svg', res('old'))
    expect((await w.dispatch('fetch', { request: req('/logo.svg') }))!.text).toBe('old')
    expect(w.fetched).toEqual([ORIGIN + '/logo.svg'])
    expect(cache.entries.get(ORIGIN + '/logo.svg')!.text).toBe('new')
  })

  it('without a copy uses the network and keeps only a good answer', async () => {
    let next = res('js', 200)
    const w = loadWorker(() => next)
    expect((await w.dispatch('fetch', { request: req('/spa/a.js') }))!.text).toBe('js')
    next = res('missing', 404)
    expect((await w.dispatch('fetch', { request: req('/spa/b.js') }))!.status).toBe(404)
    expect([...w.cache()!.entries.keys()]).toEqual([ORIGIN + '/spa/a.js'])
  })

  it('a failed background refresh keeps the cached copy', async () => {
    const w = loadWorker(() => 'offline')
    const cache = await w.caches.open('tandrel-v7')
    await cache.put('/icon.png', res('png'))
    expect((await w.dispatch('fetch', { request: req('/icon.png') }))!.text).toBe('png')
    expect(cache.entries.get(ORIGIN + '/icon.png')!.text).toBe('png')
  })
})

describe('push messages and clicks', () => {
  const message = (value: unknown) => ({ json: () => (typeof value === 'string' ? JSON.parse(value) : value) })

  it.each([
    ['a full message', message({ title: '开会', body: '10 分钟后', url: '/events/e1' }), '开会', '10 分钟后', '/events/e1'],
    ['a message with only a body', message({ body: '该联系老王了' }), 'Tandrel 提醒', '该联系老王了', '/'],
    ['an unreadable message', message('{not json'), 'Tandrel 提醒', '', '/'],
    ['a list', message([1, 2]), 'Tandrel 提醒', '', '/'],
    ['no data', undefined, 'Tandrel 提醒', '', '/'],
  ])('%s shows its notification with the link kept in it', async (_n, data, title, body, url) => {
    const w = loadWorker()
    await w.dispatch('push', { data })
    expect(w.self.registration.showNotification).toHaveBeenCalledWith(title, { body, icon: '/icon.png', data: { url } })
  })

  function click(w: ReturnType<typeof loadWorker>, data: unknown) {
    const notification = { data, close: vi.fn() }
    return { notification, done: w.dispatch('notificationclick', { notification }) }
  }

  it('focuses a window already at the link', async () => {
    const w = loadWorker()
    w.windows.push({ url: ORIGIN + '/today', focus: vi.fn() }, { url: ORIGIN + '/events/e1', focus: vi.fn() })
    const { notification, done } = click(w, { url: '/events/e1' })
    await done
    expect(notification.close).toHaveBeenCalled()
    expect(w.windows[1].focus).toHaveBeenCalled()
    expect(w.windows[0].focus).not.toHaveBeenCalled()
    expect(w.self.clients.openWindow).not.toHaveBeenCalled()
  })

  it.each([
    [{ url: '/events/e1' }, '/events/e1'],
    [{ url: '/contacts?tab=notes' }, '/contacts?tab=notes'],
    // anything but a path of this site opens the start page
    [{ url: '//evil.example/x' }, '/'],
    [{ url: 'https://evil.example/' }, '/'],
    [{ url: '/\\evil.example' }, '/'],
    [{ url: '/\t/evil.example' }, '/'],
    [{ url: 42 }, '/'],
    [null, '/'],
    [undefined, '/'],
  ])('without a matching window, %j opens %s', async (data, link) => {
    const w = loadWorker()
    await click(w, data).done
    expect(w.self.clients.openWindow).toHaveBeenCalledWith(link)
  })
})
