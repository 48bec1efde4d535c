import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  DEVICE_KEY_KEY,
  fireFirstLaunchPing,
  getOrCreateInstallId,
  getServerUrl,
  INSTALL_ID_KEY,
  osStr,
  PING_FIRED_KEY,
  platformStr,
  saveDeviceKey,
  SERVER_URL_KEY,
} from '../../src/platform/installId'
import { DEFAULT_SERVER_URL, LEGACY_SERVER_URL } from '../../src/utils/config'
import { installFakeIpc } from '../support/fakeIpc'

afterEach(() => vi.unstubAllGlobals())

function stubFetch(status: number, body: string) {
  const fetchMock = vi.fn(async () => new Response(body, { status }))
  vi.stubGlobal('fetch', fetchMock)
  return fetchMock
}

describe('installation identity', () => {
  it('keeps a valid stored id and replaces an invalid one with a lower-case UUID', () => {
    localStorage.setItem(INSTALL_ID_KEY, 'abc-123')
    expect(getOrCreateInstallId()).toBe('abc-123')
    localStorage.setItem(INSTALL_ID_KEY, 'bad_id')
    const id = getOrCreateInstallId()
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(localStorage.getItem(INSTALL_ID_KEY)).toBe(id)
  })

  it.each([
    ['k'.repeat(64), true],
    ['k'.repeat(65), false],
    ['has_underscore', false],
    ['', false],
  ])('stores device key %s: %s', (key, stored) => {
    saveDeviceKey(key)
    expect(localStorage.getItem(DEVICE_KEY_KEY)).toBe(stored ? key : null)
  })

  it.each([
    ['Mozilla/5.0 (Linux; Android 14)', false, 'android', 'android'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', false, 'darwin', 'web'],
    ['Mozilla/5.0 (Windows NT 10.0)', false, 'windows', 'web'],
    ['Mozilla/5.0 (X11; Linux x86_64)', false, 'linux', 'web'],
    ['Something', false, 'unknown', 'web'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', true, 'linux', 'web'],
  ])('%s in shell=%s', (ua, inShell, os, platform) => {
    expect(osStr(ua, inShell)).toBe(os)
    expect(platformStr(ua)).toBe(platform)
  })

  it.each([
    [null, DEFAULT_SERVER_URL],
    ['   ', DEFAULT_SERVER_URL],
    ['  http://127.0.0.1:9/  ', 'http://127.0.0.1:9/'],
  ])('server origin from stored %j', (stored, expected) => {
    if (stored !== null) localStorage.setItem(SERVER_URL_KEY, stored)
    expect(getServerUrl()).toBe(expected)
  })

  it('rewrites the former default origin to the current one', () => {
    localStorage.setItem(SERVER_URL_KEY, LEGACY_SERVER_URL)
    expect(getServerUrl()).toBe(DEFAULT_SERVER_URL)
    expect(localStorage.getItem(SERVER_URL_KEY)).toBe(DEFAULT_SERVER_URL)
  })
})

describe('first-launch ping', () => {
  it('posts once to the stored origin and keeps the device key', async () => {
    installFakeIpc() // inside the desktop shell the page reports Linux
    localStorage.setItem(SERVER_URL_KEY, 'http://127.0.0.1:9//')
    localStorage.setItem(INSTALL_ID_KEY, 'inst-1')
    const fetchMock = stubFetch(200, JSON.stringify({ device_key: 'dev-key-1' }))
    await fireFirstLaunchPing('1.3.20')
    expect(fetchMock).toHaveBeenCalledTimes(1)
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toBe('http://127.0.0.1:9/api/activation/ping')
    expect(init.method).toBe('POST')
    expect(init.keepalive).toBe(true)
    expect(init.headers).toEqual({ 'Content-Type': 'application/json' })
    expect(JSON.parse(init.body as string)).toEqual({ install_id: 'inst-1', app_version: '1.3.20', os: 'linux', platform: 'web' })
    expect(localStorage.getItem(PING_FIRED_KEY)).toBe('1')
    expect(localStorage.getItem(DEVICE_KEY_KEY)).toBe('dev-key-1')
    await fireFirstLaunchPing('1.3.20')
    expect(fetchMock).toHaveBeenCalledTimes(1)
  })

  it('leaves no flag after a failed answer, so the next start pings again', async () => {
    localStorage.setItem(SERVER_URL_KEY, 'http://127.0.0.1:9')
    stubFetch(500, 'oops')
    await fireFirstLaunchPing('1.3.20')
    expect(localStorage.getItem(PING_FIRED_KEY)).toBeNull()
  })

  it('sets the flag on success even when the reply is not JSON', async () => {
    localStorage.setItem(SERVER_URL_KEY, 'http://127.0.0.1:9')
    stubFetch(200, '<html>not json</html>')
    await fireFirstLaunchPing('1.3.20')
    expect(localStorage.getItem(PING_FIRED_KEY)).toBe('1')
    expect(localStorage.getItem(DEVICE_KEY_KEY)).toBeNull()
  })

  it('drops network failures silently', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('network down'))))
    await expect(fireFirstLaunchPing('1.3.20')).resolves.toBeUndefined()
    expect(localStorage.getItem(PING_FIRED_KEY)).toBeNull()
  })
})
