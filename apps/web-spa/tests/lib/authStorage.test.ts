import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  apiUrl,
  clearSession,
  endSignIn,
  getAccessToken,
  loadSession,
  login,
  onSignOut,
  performPasswordReset,
  register,
  requestPasswordReset,
  saveSession,
} from '../../src/lib/auth/storage'
import { isPublicPath, loginAddress, signInTarget } from '../../src/lib/auth/signInRoutes'
import { installFakeFetch } from '../support/fakeFetch'

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('the stored sign-in', () => {
  it('is a non-empty access token and user id; the e-mail is written but never needed', () => {
    saveSession({ user_id: 'u1', access_token: 'tok', email: 'a@b.cn' })
    expect(loadSession()).toEqual({ user_id: 'u1', access_token: 'tok' })
    expect(getAccessToken()).toBe('tok')
    expect(window.localStorage.getItem('tandrel.email')).toBe('a@b.cn')
    expect(window.localStorage.getItem('tandrel.refresh_token')).toBeNull()
  })

  it.each([
    [{ 'tandrel.access_token': 'tok' }, null],
    [{ 'tandrel.user_id': 'u1' }, null],
    [{ 'tandrel.access_token': '', 'tandrel.user_id': 'u1' }, null],
    [{ 'tandrel.access_token': 'tok', 'tandrel.user_id': '' }, null],
    // an older version also needed a refresh token; this one does not
    [{ 'tandrel.access_token': 'tok', 'tandrel.user_id': 'u1' }, { user_id: 'u1', access_token: 'tok' }],
  ])('%j → %j', (stored, session) => {
    for (const [k, v] of Object.entries(stored)) window.localStorage.setItem(k, v)
    expect(loadSession()).toEqual(session)
  })

  it('removes a refresh token left by an older version', () => {
    window.localStorage.setItem('tandrel.refresh_token', 'old-refresh')
    window.localStorage.setItem('tandrel.access_token', 'tok')
    window.localStorage.setItem('tandrel.user_id', 'u1')
    expect(loadSession()).not.toBeNull()
    expect(window.localStorage.getItem('tandrel.refresh_token')).toBeNull()
  })

  it('clearing keeps the e-mail; ending tells every listener, even after one fails', () => {
    saveSession({ user_id: 'u1', access_token: 'tok', email: 'a@b.cn' })
    const first = vi.fn(() => {
      throw new Error('boom')
    })
    const second = vi.fn()
    const stops = [onSignOut(first), onSignOut(second)]
    endSignIn()
    stops.forEach((s) => s())
    expect(loadSession()).toBeNull()
    expect(window.localStorage.getItem('tandrel.email')).toBe('a@b.cn')
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1])
    endSignIn()
    expect(second).toHaveBeenCalledTimes(1)
  })

  it('without usable local storage there is no sign-in and writes are skipped', () => {
    const spy = vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError')
    })
    expect(() => saveSession({ user_id: 'u1', access_token: 'tok' })).not.toThrow()
    expect(loadSession()).toBeNull()
    expect(() => clearSession()).not.toThrow()
    spy.mockRestore()
  })
})

describe('the service calls', () => {
  it('signs in with the device, no bearer token, and gives the sign-in without the refresh token', async () => {
    saveSession({ user_id: 'old', access_token: 'old-tok' })
    const f = installFakeFetch(() => ({ body: { user_id: 'u1', access_token: 'tok', refresh_token: 'r', email: 'a@b.cn' } }))
    await expect(login('a@b.cn', 'password1')).resolves.toEqual({ user_id: 'u1', access_token: 'tok', email: 'a@b.cn' })
    const [req] = f.requests
    expect(req).toMatchObject({ url: '/api/auth/login', method: 'POST' })
    expect(req.headers.authorization).toBeUndefined()
    const body = req.body as { email: string; password: string; device: Record<string, string> }
    expect([body.email, body.password]).toEqual(['a@b.cn', 'password1'])
    expect(body.device).toMatchObject({ name: 'web', app_version: '1.3.20' })
    expect(body.device.install_id).toBe(window.localStorage.getItem('tandrel:install_id'))
    expect(['android', 'darwin', 'windows', 'linux', 'unknown']).toContain(body.device.os)
  })

  it('refuses a success reply without a token', async () => {
    installFakeFetch(() => ({ body: { user_id: 'u1' } }))
    await expect(register('a@b.cn', 'password1')).rejects.toThrow('服务返回的登录信息不完整')
  })

  type Call = (typeof calls)[number][1]
  const calls = [
    ['login', () => login('a@b.cn', 'password1'), '/api/auth/login'],
    ['register', () => register('a@b.cn', 'password1'), '/api/auth/register'],
    ['requestPasswordReset', () => requestPasswordReset('a@b.cn'), '/api/auth/forgot-password'],
    ['performPasswordReset', () => performPasswordReset('t1', 'password2'), '/api/auth/reset-password'],
  ] as const
  const byName = Object.fromEntries(calls.map(([n, c]) => [n, c])) as Record<string, Call>

  it.each([
    ['login', 401, 'anything', '邮箱或密码不正确'],
    ['login', 429, '', '尝试次数过多，请稍后再试'],
    ['login', 500, 'db down', 'db down'],
    ['login', 503, '', '登录失败：HTTP 503'],
    ['register', 409, 'dup', '该邮箱已被注册'],
    ['register', 400, '', '密码太弱（至少 8 位）'],
    ['register', 500, 'db down', 'db down'],
    ['register', 502, '', '注册失败：HTTP 502'],
    ['requestPasswordReset', 429, '', '尝试过于频繁，请稍后再试'],
    ['requestPasswordReset', 500, 'mailer down', 'mailer down'],
    ['requestPasswordReset', 502, '', '请求失败：HTTP 502'],
    ['performPasswordReset', 400, 'token used', 'token used'],
    ['performPasswordReset', 400, '', '重置链接无效或已过期'],
    ['performPasswordReset', 500, '', '重置失败：HTTP 500'],
    ['performPasswordReset', 401, 'no', 'no'],
  ])('%s answered %i %j fails with %j', async (name, status, body, message) => {
    installFakeFetch(() => ({ status, body }))
    await expect(byName[name]()).rejects.toThrow(new Error(message))
  })

  it('sends the reset token and the new password', async () => {
    const f = installFakeFetch(() => ({ status: 204 }))
    await performPasswordReset('t 1', 'password2')
    await requestPasswordReset('a@b.cn')
    expect(f.requests.map((r) => [r.url, r.body])).toEqual([
      ['/api/auth/reset-password', { token: 't 1', new_password: 'password2' }],
      ['/api/auth/forgot-password', { email: 'a@b.cn' }],
    ])
  })
})

describe('sign-in addresses', () => {
  it.each([
    ['', '/api/x', '/api/x'],
    ['https://api.example.com', 'api/x', 'https://api.example.com/api/x'],
    ['https://api.example.com//', '//api/x', 'https://api.example.com/api/x'],
  ])('apiUrl(%j, %j)', (base, path, url) => {
    expect(apiUrl(path, base)).toBe(url)
  })

  it.each([
    ['/login', true],
    ['/login/extra', true],
    ['/forgot-password', true],
    ['/reset-password', true],
    ['/loginx', false],
    ['/contacts', false],
    ['/', false],
  ])('isPublicPath(%j) is %s', (path, pub) => {
    expect(isPublicPath(path)).toBe(pub)
  })

  it('the sign-in address carries the encoded path and query', () => {
    expect(loginAddress('/contacts/c 1', '?tab=notes&x=1')).toBe('/login?next=%2Fcontacts%2Fc%201%3Ftab%3Dnotes%26x%3D1')
  })

  it.each([
    [null, '/today'],
    ['', '/today'],
    ['/contacts?x=1', '/contacts?x=1'],
    ['//evil.example', '/today'],
    ['/\\evil.example', '/today'],
    ['https://evil.example/', '/today'],
    ['contacts', '/today'],
    ['/\t/evil.example', '/today'],
    ['%2Fcontacts', '/today'],
  ])('signInTarget(%j) → %j', (next, target) => {
    expect(signInTarget(next)).toBe(target)
  })
})
