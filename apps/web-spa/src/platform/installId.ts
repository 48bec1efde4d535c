// The page's own installation identity and its once-per-installation ping
// to the cloud service.  Unrelated to the backend's installation id file.

import { detectDesktopShell as inDesktopShell } from './bridge'
import { DEFAULT_SERVER_URL, LEGACY_SERVER_URL } from '../utils/config'
import { readStorage, writeStorage } from './storage'

export const INSTALL_ID_KEY = 'tandrel:install_id'
export const DEVICE_KEY_KEY = 'tandrel:device_key'
export const SERVER_URL_KEY = 'tandrel:server_url'
export const PING_FIRED_KEY = 'tandrel:activation_ping_fired'

const ID_RULE = /^[A-Za-z0-9-]{1,64}$/

export function isValidInstallId(value: string | null | undefined): value is string {
  return typeof value === 'string' && ID_RULE.test(value)
}

function randomUuid(): string {
  const c = globalThis.crypto
  if (c && typeof c.randomUUID === 'function') return c.randomUUID().toLowerCase()
  const b = new Uint8Array(16)
  if (c && typeof c.getRandomValues === 'function') c.getRandomValues(b)
  else for (let i = 0; i < 16; i++) b[i] = Math.floor(Math.random() * 256)
  b[6] = (b[6] & 0x0f) | 0x40
  b[8] = (b[8] & 0x3f) | 0x80
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

export function getOrCreateInstallId(): string {
  const stored = readStorage(INSTALL_ID_KEY)
  if (isValidInstallId(stored)) return stored
  const id = randomUuid()
  writeStorage(INSTALL_ID_KEY, id)
  return id
}

export function saveDeviceKey(key: string): void {
  if (isValidInstallId(key)) writeStorage(DEVICE_KEY_KEY, key)
}

export function osStr(userAgent: string = navigator.userAgent, inShell: boolean = inDesktopShell()): string {
  if (userAgent.includes('Android')) return 'android'
  // The desktop shell runs on Linux.
  if (inShell) return 'linux'
  if (userAgent.includes('Mac OS X')) return 'darwin'
  if (userAgent.includes('Windows')) return 'windows'
  if (userAgent.includes('Linux')) return 'linux'
  return 'unknown'
}

export function platformStr(userAgent: string = navigator.userAgent): string {
  return userAgent.includes('Android') ? 'android' : 'web'
}

export function setServerUrl(url: string): void {
  writeStorage(SERVER_URL_KEY, url.trim())
}

export function getServerUrl(): string {
  const stored = (readStorage(SERVER_URL_KEY) ?? '').trim()
  if (stored === '') return DEFAULT_SERVER_URL
  if (stored === LEGACY_SERVER_URL) {
    setServerUrl(DEFAULT_SERVER_URL)
    return DEFAULT_SERVER_URL
  }
  return stored
}

/** Sends the page's installation ping until one is answered with success. */
export async function fireFirstLaunchPing(appVersion: string): Promise<void> {
  try {
    if (readStorage(PING_FIRED_KEY)) return
    const url = `${getServerUrl().replace(/\/+$/, '')}/api/activation/ping`
    const body = JSON.stringify({
      install_id: getOrCreateInstallId(),
      app_version: appVersion,
      os: osStr(),
      platform: platformStr(),
    })
    const res = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body,
      keepalive: true,
    })
    if (res.status < 200 || res.status > 299) return
    writeStorage(PING_FIRED_KEY, '1')
    const reply: unknown = await res.json()
    const key = (reply as { device_key?: unknown } | null)?.device_key
    if (typeof key === 'string') saveDeviceKey(key)
  } catch {
    // Network, reply and storage failures are dropped: the ping runs again next start.
  }
}
