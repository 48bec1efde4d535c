// Browser mode's sign-in: the session kept in local storage, the service's
// sign-in, registration and password-reset calls, and the one way a sign-in
// ends (a 401 answer, the guard, or "登出").  Inside the desktop shell none
// of this is used: there is no sign-in there.
//
// The page never renews the access token, so it keeps no refresh token: a
// 401 ends the sign-in and the user signs in again.  A refresh token left by
// an older version of the page is removed whenever the session is touched.

import { API_BASE, APP_VERSION } from '../../utils/config'
import { getOrCreateInstallId, osStr } from '../../platform/installId'

export const ACCESS_TOKEN_KEY = 'tandrel.access_token'
export const USER_ID_KEY = 'tandrel.user_id'
export const EMAIL_KEY = 'tandrel.email'
/** Written only by older versions; removed, never written. */
export const LEGACY_REFRESH_TOKEN_KEY = 'tandrel.refresh_token'

export interface AuthSession {
  user_id: string
  access_token: string
  email?: string | null
}

function storage(): Storage | null {
  try {
    return window.localStorage
  } catch {
    return null
  }
}

function dropLegacyRefreshToken(s: Storage): void {
  try {
    s.removeItem(LEGACY_REFRESH_TOKEN_KEY)
  } catch {
    // unusable storage keeps nothing
  }
}

/** The stored sign-in: a non-empty access token and user id, else null. */
export function loadSession(): AuthSession | null {
  const s = storage()
  if (!s) return null
  try {
    dropLegacyRefreshToken(s)
    const access_token = s.getItem(ACCESS_TOKEN_KEY) ?? ''
    const user_id = s.getItem(USER_ID_KEY) ?? ''
    return access_token !== '' && user_id !== '' ? { access_token, user_id } : null
  } catch {
    return null
  }
}

/** The bearer token of the stored sign-in, or null without one. */
export function getAccessToken(): string | null {
  return loadSession()?.access_token ?? null
}

/** Keeps a sign-in; the e-mail only when the service returned one (it is never read back). */
export function saveSession(session: AuthSession): void {
  const s = storage()
  if (!s) return
  try {
    dropLegacyRefreshToken(s)
    s.setItem(ACCESS_TOKEN_KEY, session.access_token)
    s.setItem(USER_ID_KEY, session.user_id)
    if (typeof session.email === 'string' && session.email !== '') s.setItem(EMAIL_KEY, session.email)
  } catch {
    // a full or refused storage keeps no sign-in
  }
}

/** Removes the sign-in (the e-mail stays). */
export function clearSession(): void {
  const s = storage()
  if (!s) return
  try {
    s.removeItem(ACCESS_TOKEN_KEY)
    s.removeItem(USER_ID_KEY)
    dropLegacyRefreshToken(s)
  } catch {
    // nothing stored that could be removed
  }
}

type SignOutListener = () => void
const signOutListeners = new Set<SignOutListener>()

/**
 * Called whenever a sign-in ends; the page's query cache registers here, so
 * the tab's next user sees nothing of the last one.
 */
export function onSignOut(listener: SignOutListener): () => void {
  signOutListeners.add(listener)
  return () => {
    signOutListeners.delete(listener)
  }
}

/** Ends the sign-in: removes it and tells every listener. */
export function endSignIn(): void {
  clearSession()
  for (const listener of [...signOutListeners]) {
    try {
      listener()
    } catch {
      // one listener's failure never keeps the others from running
    }
  }
}

// ---- the service's sign-in calls -----------------------------------------

/** The API base joined with a path: one "/" between them. */
export function apiUrl(path: string, base: string = API_BASE): string {
  return `${base.replace(/\/+$/, '')}/${path.replace(/^\/+/, '')}`
}

/** What the page tells the service about itself at sign-in. */
export function deviceInfo() {
  return { name: 'web', os: osStr(), app_version: APP_VERSION, install_id: getOrCreateInstallId() }
}

export interface SignInResult {
  user_id: string
  access_token: string
  email?: string | null
}

type FailureTexts = { byStatus: Record<number, string>; fallback: (status: number) => string }

async function post(path: string, body: unknown, failures: FailureTexts): Promise<unknown> {
  const res = await fetch(apiUrl(path), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
  if (res.ok) {
    const text = await res.text().catch(() => '')
    if (text.trim() === '') return null
    try {
      return JSON.parse(text)
    } catch {
      return null
    }
  }
  const known = failures.byStatus[res.status]
  if (known !== undefined) throw new Error(known)
  const text = await res.text().catch(() => '')
  throw new Error(text.trim() !== '' ? text : failures.fallback(res.status))
}

function signInFrom(reply: unknown): SignInResult {
  const r = (reply ?? {}) as Record<string, unknown>
  const user_id = typeof r.user_id === 'string' ? r.user_id : ''
  const access_token = typeof r.access_token === 'string' ? r.access_token : ''
  // A reply without both is no sign-in, whatever its status said.
  if (user_id === '' || access_token === '') throw new Error('服务返回的登录信息不完整')
  return { user_id, access_token, email: typeof r.email === 'string' && r.email !== '' ? r.email : null }
}

export async function login(email: string, password: string): Promise<SignInResult> {
  const reply = await post(
    '/api/auth/login',
    { email, password, device: deviceInfo() },
    { byStatus: { 401: '邮箱或密码不正确', 429: '尝试次数过多，请稍后再试' }, fallback: (s) => `登录失败：HTTP ${s}` },
  )
  return signInFrom(reply)
}

export async function register(email: string, password: string): Promise<SignInResult> {
  const reply = await post(
    '/api/auth/register',
    { email, password, device: deviceInfo() },
    { byStatus: { 409: '该邮箱已被注册', 400: '密码太弱（至少 8 位）' }, fallback: (s) => `注册失败：HTTP ${s}` },
  )
  return signInFrom(reply)
}

export async function requestPasswordReset(email: string): Promise<void> {
  await post('/api/auth/forgot-password', { email }, { byStatus: { 429: '尝试过于频繁，请稍后再试' }, fallback: (s) => `请求失败：HTTP ${s}` })
}

export async function performPasswordReset(token: string, newPassword: string): Promise<void> {
  await post(
    '/api/auth/reset-password',
    { token, new_password: newPassword },
    { byStatus: {}, fallback: (s) => (s === 400 ? '重置链接无效或已过期' : `重置失败：HTTP ${s}`) },
  )
}

/**
 * Asks the page's own origin (never the API base) whether the stored token
 * still signs in: "ok", "unauthorized" on 401, "unknown" for any other
 * answer or a network failure (the page's own requests then decide).
 */
export async function checkSignIn(token: string): Promise<'ok' | 'unauthorized' | 'unknown'> {
  try {
    const res = await fetch('/api/auth/me', { headers: { Authorization: `Bearer ${token}` }, cache: 'no-store' })
    if (res.status === 401) return 'unauthorized'
    return res.ok ? 'ok' : 'unknown'
  } catch {
    return 'unknown'
  }
}
