// Tandrel's service worker (browser mode only; the desktop shell never
// registers it).  It keeps the page's own files for offline use: page loads go
// to the network first and fall back to the cached copy or the cached "/",
// other files come from the cache while the network refreshes them.
//
// The install also stores every script and style file of the page, so a
// page pre-cached here finds its code offline too.  The build writes their
// addresses into PAGE_FILES and a mark of them into the cache's name
// (sw-files.ts): a new build installs afresh.
//
// Only successful same-origin answers (200, "basic") are stored.  Requests to
// another origin, to "/api/" and to "/files/" are never handled: private data
// and media must not outlive a sign-out in a cache.
/* global self, caches, fetch, Response, URL */
'use strict'

const CACHE_NAME = 'tandrel-v7'
const PAGE_FILES = []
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

function cacheable(response) {
  return Boolean(response) && response.status === 200 && response.type === 'basic'
}

function handled(request) {
  if (request.method !== 'GET') return false
  let url
  try {
    url = new URL(request.url)
  } catch {
    return false
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return false
  if (url.origin !== self.location.origin) return false
  return !url.pathname.startsWith('/api/') && !url.pathname.startsWith('/files/')
}

function isPageLoad(request) {
  if (request.mode === 'navigate') return true
  const accept = request.headers.get('Accept') || ''
  return accept.includes('text/html')
}

// The page's own return-path rule: a path of this site, never "//" or "/\"
// (another host) and without control characters.
function safeLink(link) {
  if (typeof link !== 'string' || !link.startsWith('/') || link.startsWith('//') || link.startsWith('/\\')) return '/'
  for (let i = 0; i < link.length; i++) {
    const c = link.charCodeAt(i)
    if (c < 0x20 || c === 0x7f) return '/'
  }
  return link
}

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE_NAME)
      .then((cache) => cache.addAll(PRECACHE.concat(PAGE_FILES)))
      .then(() => self.skipWaiting()),
  )
})

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE_NAME).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  )
})

function store(cache, request, response) {
  if (cacheable(response)) return cache.put(request, response.clone()).catch(() => undefined)
  return Promise.resolve()
}

function networkFirst(event) {
  const request = event.request
  return caches.open(CACHE_NAME).then((cache) =>
    fetch(request).then(
      (response) => {
        event.waitUntil(store(cache, request, response))
        return response
      },
      () =>
        cache
          .match(request)
          .then((hit) => hit || cache.match('/'))
          .then((hit) => hit || Response.error()),
    ),
  )
}

function cacheFirst(event) {
  const request = event.request
  return caches.open(CACHE_NAME).then((cache) =>
    cache.match(request).then((hit) => {
      const refresh = fetch(request).then((response) => store(cache, request, response).then(() => response))
      if (hit) {
        event.waitUntil(refresh.catch(() => undefined))
        return hit
      }
      return refresh
    }),
  )
}

self.addEventListener('fetch', (event) => {
  if (!handled(event.request)) return
  event.respondWith(isPageLoad(event.request) ? networkFirst(event) : cacheFirst(event))
})

self.addEventListener('push', (event) => {
  const message = { title: 'Tandrel 提醒', body: '', url: '/' }
  if (event.data) {
    try {
      const fields = event.data.json()
      if (fields && typeof fields === 'object' && !Array.isArray(fields)) Object.assign(message, fields)
    } catch {
      // an unreadable message keeps the defaults
    }
  }
  // The link travels in the notification itself: the worker may be stopped
  // and started again before the click.
  event.waitUntil(
    self.registration.showNotification(String(message.title), {
      body: String(message.body),
      icon: '/icon.png',
      data: { url: message.url },
    }),
  )
})

self.addEventListener('notificationclick', (event) => {
  event.notification.close()
  const data = event.notification.data
  const link = safeLink(data && typeof data === 'object' ? data.url : undefined)
  event.waitUntil(
    self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then((windows) => {
      for (const win of windows) {
        if (typeof win.url === 'string' && win.url.includes(link) && typeof win.focus === 'function') return win.focus()
      }
      return self.clients.openWindow(link)
    }),
  )
})
