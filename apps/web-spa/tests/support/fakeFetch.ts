// A fake of the browser's fetch for browser-mode tests: records every request
// and answers from a handler (by default 200 with an empty list).  Requests
// can be held until the test releases them.

import { vi } from 'vitest'

export interface SentRequest {
  url: string
  /** The address without the "_t" cache stamp. */
  path: string
  method: string
  headers: Record<string, string>
  body: unknown
  rawBody: BodyInit | null | undefined
}

export interface FakeAnswer {
  status?: number
  statusText?: string
  /** A value sent as JSON, or a text sent as it is. */
  body?: unknown
}

export type FetchHandler = (req: SentRequest) => FakeAnswer | Promise<FakeAnswer> | 'network-error'

const STATUS_TEXT: Record<number, string> = {
  200: 'OK',
  201: 'Created',
  204: 'No Content',
  400: 'Bad Request',
  401: 'Unauthorized',
  404: 'Not Found',
  409: 'Conflict',
  413: 'Payload Too Large',
  429: 'Too Many Requests',
  500: 'Internal Server Error',
  502: 'Bad Gateway',
  503: 'Service Unavailable',
}

/** The address without its "_t" parameter. */
export function withoutStamp(url: string): string {
  return url.replace(/([?&])_t=\d+(&|$)/, (_m, lead: string, tail: string) => (tail ? lead : '')).replace(/[?&]$/, '')
}

export function answer(a: FakeAnswer): Response {
  const status = a.status ?? 200
  const text = a.body === undefined ? null : typeof a.body === 'string' ? a.body : JSON.stringify(a.body)
  return new Response(status === 204 ? null : text, { status, statusText: a.statusText ?? STATUS_TEXT[status] ?? '' })
}

export function installFakeFetch(handler: FetchHandler = () => ({ body: [] })) {
  const requests: SentRequest[] = []
  let current = handler
  const fn = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input)
    const headers: Record<string, string> = {}
    new Headers(init.headers).forEach((v, k) => (headers[k] = v))
    let body: unknown = init.body
    if (typeof init.body === 'string') {
      try {
        body = JSON.parse(init.body)
      } catch {
        body = init.body
      }
    }
    const req: SentRequest = { url, path: withoutStamp(url), method: init.method ?? 'GET', headers, body, rawBody: init.body }
    requests.push(req)
    const out = await current(req)
    if (out === 'network-error') throw new TypeError('Failed to fetch')
    return answer(out)
  })
  vi.stubGlobal('fetch', fn)
  return {
    requests,
    fn,
    setHandler(h: FetchHandler) {
      current = h
    },
    to(path: string) {
      return requests.filter((r) => r.path === path || r.path.startsWith(path + '?'))
    },
  }
}

/** A promise the test resolves later, for holding an answer. */
export function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}
