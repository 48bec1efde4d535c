import { QueryClient } from '@tanstack/react-query'
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { createBrowserRouter, RouterProvider } from 'react-router'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AppInner, Providers } from '../../src/App'
import { RegisterSW } from '../../src/components/RegisterSW'
import { resetSignInCheckForTests } from '../../src/components/RequireAuth'
import { HttpAdapter } from '../../src/lib/adapter/http'
import { queryKeys } from '../../src/lib/adapter/query'
import { loadSession, saveSession } from '../../src/lib/auth/storage'
import { buildRouterObjects, routes, type AppRoute } from '../../src/routes-config'
import { ForgotPasswordPage, LoginPage, ResetPasswordPage } from '../../src/routes/SignIn'
import { deferred, installFakeFetch, type FakeAnswer, type FetchHandler } from '../support/fakeFetch'
import { installFakeIpc, LOCAL_USER } from '../support/fakeIpc'

const realPages: Record<string, AppRoute['page']> = { LoginPage, ForgotPasswordPage, ResetPasswordPage }

// The real table: the sign-in pages themselves, every other page a marker naming it.
const table: AppRoute[] = routes.map((r) =>
  realPages[r.name] ? { ...r, page: realPages[r.name] } : r.name === 'NotFound' ? r : { ...r, page: () => <p data-testid="page">page:{r.name}</p> },
)

/** The service: "/api/auth/me" answered by `me`, the sign-in calls by `auth`, anything else an empty list. */
function service(me: FakeAnswer | 'network-error' | (() => Promise<FakeAnswer>) = { body: { user_id: 'u1' } }, auth: Record<string, FakeAnswer> = {}) {
  const handler: FetchHandler = (req) => {
    if (req.path === '/api/auth/me') return typeof me === 'function' ? me() : me
    const path = req.path.split('?')[0]
    if (auth[path]) return auth[path]
    return { body: [] }
  }
  return installFakeFetch(handler)
}

function renderBrowser(path: string) {
  window.history.replaceState(null, '', path)
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } })
  const router = createBrowserRouter(buildRouterObjects(table))
  const utils = render(
    <Providers adapter={new HttpAdapter()} queryClient={client}>
      <AppInner>
        <RouterProvider router={router} />
      </AppInner>
    </Providers>,
  )
  return { client, router, ...utils }
}

/** The guard's and the sign-in page's checks: to the page's own origin, with no cache stamp. */
const checksOf = (f: ReturnType<typeof installFakeFetch>) => f.requests.filter((r) => r.url === '/api/auth/me')
const here = () => window.location.pathname + window.location.search
const signedIn = () => saveSession({ user_id: 'u1', access_token: 'tok-1' })

beforeEach(() => {
  resetSignInCheckForTests()
})
afterEach(() => {
  vi.unstubAllGlobals()
})

describe('RequireAuth', () => {
  it('without a sign-in replaces the address by the sign-in page with "next"', async () => {
    const f = service()
    const before = window.history.length
    renderBrowser('/contacts?tag=t1')
    expect(await screen.findByRole('heading', { name: '登录到您的账户' })).toBeInTheDocument()
    expect(here()).toBe('/login?next=%2Fcontacts%3Ftag%3Dt1')
    expect(window.history.length).toBe(before)
    expect(checksOf(f)).toHaveLength(0)
  })

  it('holds the page back with "加载中…" until the service confirms the token', async () => {
    signedIn()
    const held = deferred<FakeAnswer>()
    const f = service(() => held.promise)
    renderBrowser('/contacts')
    expect(await screen.findByText('加载中…')).toBeInTheDocument()
    expect(screen.queryByTestId('page')).toBeNull()
    expect(checksOf(f)).toHaveLength(1)
    expect(checksOf(f)[0].headers.authorization).toBe('Bearer tok-1')
    await act(async () => held.resolve({ body: { user_id: 'u1' } }))
    expect(await screen.findByText('page:ContactsList')).toBeInTheDocument()
  })

  it.each([
    ['a failure status', { status: 500, body: 'x' }],
    ['a network failure', 'network-error'],
  ] as const)('lets the page through on %s', async (_n, me) => {
    signedIn()
    service(me)
    renderBrowser('/today')
    expect(await screen.findByText('page:TodayPage')).toBeInTheDocument()
    expect(loadSession()).not.toBeNull()
  })

  it('a 401 ends the sign-in, clears the cache and goes to the sign-in page', async () => {
    signedIn()
    service({ status: 401, body: 'expired' })
    const { client } = renderBrowser('/actions?status=open')
    client.setQueryData(['contacts', 'u1'], [{ id: 'c1' }])
    expect(await screen.findByRole('heading', { name: '登录到您的账户' })).toBeInTheDocument()
    expect(here()).toBe('/login?next=%2Factions%3Fstatus%3Dopen')
    expect(loadSession()).toBeNull()
    expect(client.getQueryData(['contacts', 'u1'])).toBeUndefined()
  })

  it('after the first confirmation re-checks in the background with the page shown', async () => {
    signedIn()
    const f = service()
    const { router } = renderBrowser('/today')
    expect(await screen.findByText('page:TodayPage')).toBeInTheDocument()
    const held = deferred<FakeAnswer>()
    f.setHandler((req) => (req.path === '/api/auth/me' ? held.promise : { body: [] }))
    await act(() => router.navigate('/contacts'))
    expect(screen.getByText('page:ContactsList')).toBeInTheDocument()
    expect(screen.queryByText('加载中…')).toBeNull()
    expect(checksOf(f)).toHaveLength(2)
    // the background check still ends a refused sign-in
    await act(async () => held.resolve({ status: 401 }))
    await waitFor(() => expect(here()).toBe('/login?next=%2Fcontacts'))
    expect(loadSession()).toBeNull()
  })

  it('lets everything through inside the desktop shell, with no request', async () => {
    installFakeIpc({ get_local_user: LOCAL_USER, take_pending_md_path: null })
    const f = service()
    renderBrowser('/contacts')
    expect(await screen.findByText('page:ContactsList')).toBeInTheDocument()
    expect(checksOf(f)).toHaveLength(0)
  })
})

describe('LoginPage', () => {
  const user = () => userEvent.setup()
  const signIn = { '/api/auth/login': { body: { user_id: 'u7', access_token: 'tok-7', refresh_token: 'ref-7', email: 'a@b.cn' } } }

  it.each([
    ['', '', '请输入邮箱'],
    ['   ', 'password1', '请输入邮箱'],
    ['', 'short', '请输入邮箱'],
    ['a@b.cn', 'short12', '密码至少 8 位'],
    ['a@b.cn', '', '密码至少 8 位'],
  ])('e-mail %j and password %j: %s, nothing sent', async (email, password, message) => {
    const f = service()
    renderBrowser('/login')
    const u = user()
    if (email) await u.type(await screen.findByLabelText('邮箱'), email)
    if (password) await u.type(await screen.findByLabelText('密码'), password)
    await u.click(await screen.findByRole('button', { name: '登录' }))
    expect(await screen.findByRole('alert')).toHaveTextContent(message)
    expect(f.to('/api/auth/login')).toHaveLength(0)
  })

  it.each([
    ['next=%2Fcontacts%2Fc1%3Ftab%3Dnotes', '/contacts/c1?tab=notes'],
    ['next=%2Fsettings', '/settings'],
    ['', '/today'],
    ['next=', '/today'],
    ['next=%2F%2Fevil.example', '/today'],
    ['next=%2F%5Cevil.example', '/today'],
    ['next=https%3A%2F%2Fevil.example', '/today'],
    ['next=contacts', '/today'],
    ['next=%2F%0A%2Fevil.example', '/today'],
    // decoded once only: a doubly encoded path is no path
    ['next=%252Fcontacts', '/today'],
  ])('signs in and goes to the target of %j: %s', async (query, target) => {
    const f = service({ body: { user_id: 'u7' } }, signIn)
    renderBrowser('/login' + (query ? '?' + query : ''))
    const u = user()
    await u.type(await screen.findByLabelText('邮箱'), '  a@b.cn ')
    await u.type(screen.getByLabelText('密码'), 'password1')
    const before = window.history.length
    await u.click(screen.getByRole('button', { name: '登录' }))
    await waitFor(() => expect(here()).toBe(target))
    expect(window.history.length).toBe(before + 1)
    expect(f.to('/api/auth/login')[0].body).toMatchObject({ email: 'a@b.cn', password: 'password1' })
    expect(loadSession()).toEqual({ user_id: 'u7', access_token: 'tok-7' })
    expect(window.localStorage.getItem('tandrel.refresh_token')).toBeNull()
    expect(window.localStorage.getItem('tandrel.email')).toBe('a@b.cn')
  })

  it('puts the signed-in user into the local-user query', async () => {
    const held = deferred<FakeAnswer>()
    service(() => held.promise, signIn)
    const { client } = renderBrowser('/login?next=%2Flogin%2Fx')
    const u = user()
    await u.type(await screen.findByLabelText('邮箱'), 'a@b.cn')
    await u.type(screen.getByLabelText('密码'), 'password1')
    await u.click(screen.getByRole('button', { name: '登录' }))
    await waitFor(() => expect(client.getQueryData(queryKeys.localUser)).toEqual({ id: 'u7', name: null, email: 'a@b.cn' }))
  })

  it('shows "请稍候..." with fields and buttons disabled while signing in, then the failure', async () => {
    const held = deferred<FakeAnswer>()
    const f = service()
    f.setHandler((req) => (req.path === '/api/auth/login' ? held.promise : { body: [] }))
    renderBrowser('/login')
    const u = user()
    await u.type(await screen.findByLabelText('邮箱'), 'a@b.cn')
    await u.type(screen.getByLabelText('密码'), 'password1')
    await u.click(screen.getByRole('button', { name: '登录' }))
    expect(await screen.findByRole('button', { name: '请稍候...' })).toBeDisabled()
    expect(screen.getByLabelText('邮箱')).toBeDisabled()
    expect(screen.getByLabelText('密码')).toBeDisabled()
    expect(screen.getByRole('button', { name: '去注册' })).toBeDisabled()
    await act(async () => held.resolve({ status: 401 }))
    expect(await screen.findByRole('alert')).toHaveTextContent('邮箱或密码不正确')
    expect(screen.getByRole('button', { name: '登录' })).toBeEnabled()
    expect(here()).toBe('/login')
  })

  it('Enter submits, but not the Enter of an input method composition', async () => {
    const f = service(undefined, signIn)
    renderBrowser('/login')
    const u = user()
    await u.type(await screen.findByLabelText('邮箱'), 'a@b.cn')
    await u.type(screen.getByLabelText('密码'), 'password1')
    const field = screen.getByLabelText('密码')
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true })
    fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 })
    await act(async () => undefined)
    expect(f.to('/api/auth/login')).toHaveLength(0)
    fireEvent.keyDown(field, { key: 'Enter' })
    await waitFor(() => expect(here()).toBe('/today'))
    expect(f.to('/api/auth/login')).toHaveLength(1)
  })

  it('switches to registering and back, clearing the error', async () => {
    const f = service(undefined, { '/api/auth/register': { status: 409, body: '' } })
    renderBrowser('/login')
    const u = user()
    expect(await screen.findByRole('link', { name: '忘记密码？' })).toHaveAttribute('href', '/forgot-password')
    await u.click(screen.getByRole('button', { name: '去注册' }))
    expect(screen.getByRole('heading', { name: '创建一个新账户' })).toBeInTheDocument()
    expect(screen.getByText('已有账户？')).toBeInTheDocument()
    expect(screen.queryByRole('link', { name: '忘记密码？' })).toBeNull()
    await u.type(screen.getByLabelText('邮箱'), 'a@b.cn')
    await u.type(screen.getByLabelText('密码'), 'password1')
    await u.click(screen.getByRole('button', { name: '注册' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('该邮箱已被注册')
    expect(f.to('/api/auth/register')).toHaveLength(1)
    await u.click(screen.getByRole('button', { name: '去登录' }))
    expect(screen.getByRole('heading', { name: '登录到您的账户' })).toBeInTheDocument()
    expect(screen.queryByRole('alert')).toBeNull()
  })

  it('shows the password-updated box after a reset', async () => {
    service()
    renderBrowser('/login?reset=success')
    expect(await screen.findByRole('status')).toHaveTextContent('密码已更新，请重新登录。')
  })

  it('arriving with an accepted sign-in goes straight to the target', async () => {
    signedIn()
    service()
    renderBrowser('/login?next=%2Fnotes')
    await waitFor(() => expect(here()).toBe('/notes'))
    expect(await screen.findByText('page:NotesList')).toBeInTheDocument()
  })

  it('arriving with a refused sign-in ends it and shows the form', async () => {
    signedIn()
    service({ status: 401 })
    renderBrowser('/login?next=%2Fnotes')
    expect(await screen.findByRole('heading', { name: '登录到您的账户' })).toBeInTheDocument()
    expect(loadSession()).toBeNull()
    expect(here()).toBe('/login?next=%2Fnotes')
  })
})

describe('ForgotPasswordPage', () => {
  it('asks for the e-mail, then replaces the form by the sent notice', async () => {
    const f = service(undefined, { '/api/auth/forgot-password': { status: 204 } })
    renderBrowser('/forgot-password')
    const u = userEvent.setup()
    expect(await screen.findByRole('heading', { name: '重置密码' })).toBeInTheDocument()
    await u.click(screen.getByRole('button', { name: '发送重置链接' }))
    expect(screen.getByRole('alert')).toHaveTextContent('请输入邮箱')
    await u.type(screen.getByLabelText('邮箱'), ' a@b.cn ')
    await u.click(screen.getByRole('button', { name: '发送重置链接' }))
    expect(await screen.findByRole('status')).toHaveTextContent('如果该邮箱已注册，我们已向其发送重置链接。请在 60 分钟内点击邮件中的链接继续。')
    expect(screen.queryByLabelText('邮箱')).toBeNull()
    expect(f.to('/api/auth/forgot-password')[0].body).toEqual({ email: 'a@b.cn' })
    expect(screen.getByRole('link', { name: '← 返回登录' })).toHaveAttribute('href', '/login')
  })

  it('shows a refusal', async () => {
    service(undefined, { '/api/auth/forgot-password': { status: 429 } })
    renderBrowser('/forgot-password')
    const u = userEvent.setup()
    await u.type(await screen.findByLabelText('邮箱'), 'a@b.cn')
    await u.click(screen.getByRole('button', { name: '发送重置链接' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('尝试过于频繁，请稍后再试')
  })
})

describe('ResetPasswordPage', () => {
  it('without a token shows only the missing-token box', async () => {
    service()
    renderBrowser('/reset-password')
    expect(await screen.findByRole('alert')).toHaveTextContent('缺少重置 token，请通过邮件中的链接打开此页面。')
    expect(screen.queryByLabelText('新密码')).toBeNull()
    expect(screen.queryByRole('button', { name: '设置新密码' })).toBeNull()
  })

  it.each([
    ['short', 'short', '密码至少 8 位'],
    ['password1', 'short', '密码至少 8 位'],
    ['password1', 'password2', '两次输入的密码不一致'],
  ])('checks %j and %j: %s', async (pw, again, message) => {
    const f = service()
    renderBrowser('/reset-password?token=t1')
    const u = userEvent.setup()
    await u.type(await screen.findByLabelText('新密码'), pw)
    await u.type(screen.getByLabelText('确认新密码'), again)
    await u.click(screen.getByRole('button', { name: '设置新密码' }))
    expect(await screen.findByRole('alert')).toHaveTextContent(message)
    expect(f.to('/api/auth/reset-password')).toHaveLength(0)
  })

  it('sets the password and replaces the address by the sign-in page', async () => {
    const f = service(undefined, { '/api/auth/reset-password': { status: 204 } })
    renderBrowser('/reset-password?token=t%201')
    const u = userEvent.setup()
    await u.type(await screen.findByLabelText('新密码'), 'password9')
    await u.type(screen.getByLabelText('确认新密码'), 'password9')
    const before = window.history.length
    await u.click(screen.getByRole('button', { name: '设置新密码' }))
    expect(await screen.findByRole('status')).toHaveTextContent('密码已更新，请重新登录。')
    expect(here()).toBe('/login?reset=success')
    expect(window.history.length).toBe(before)
    expect(f.to('/api/auth/reset-password')[0].body).toEqual({ token: 't 1', new_password: 'password9' })
  })

  it('keeps the form and shows why the reset failed', async () => {
    service(undefined, { '/api/auth/reset-password': { status: 400, body: '' } })
    renderBrowser('/reset-password?token=t1')
    const u = userEvent.setup()
    await u.type(await screen.findByLabelText('新密码'), 'password9')
    await u.type(screen.getByLabelText('确认新密码'), 'password9')
    await u.click(screen.getByRole('button', { name: '设置新密码' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('重置链接无效或已过期')
    expect(screen.getByLabelText('新密码')).toHaveValue('password9')
    expect(here()).toBe('/reset-password?token=t1')
  })
})

describe('登出', () => {
  it('ends the sign-in, empties the query cache and goes to the sign-in page', async () => {
    signedIn()
    window.localStorage.setItem('tandrel.email', 'a@b.cn')
    service({ body: { user_id: 'u1', email: 'a@b.cn' } })
    const { client } = renderBrowser('/today')
    client.setQueryData(['contacts', 'u1'], [{ id: 'c1' }])
    const [logout] = await screen.findAllByRole('button', { name: '退出登录' })
    await userEvent.setup().click(logout)
    expect(await screen.findByRole('heading', { name: '登录到您的账户' })).toBeInTheDocument()
    expect(here()).toBe('/login')
    expect(loadSession()).toBeNull()
    expect(window.localStorage.getItem('tandrel.email')).toBe('a@b.cn')
    expect(client.getQueryData(['contacts', 'u1'])).toBeUndefined()
  })
})

describe('RegisterSW', () => {
  function fakeServiceWorker(register: () => Promise<unknown>) {
    const fn = vi.fn(register)
    Object.defineProperty(navigator, 'serviceWorker', { value: { register: fn }, configurable: true })
    return fn
  }
  afterEach(() => {
    delete (navigator as { serviceWorker?: unknown }).serviceWorker
  })

  it('registers "/sw.js" in a browser and ignores a failure', async () => {
    const register = fakeServiceWorker(() => Promise.reject(new Error('blocked')))
    render(<RegisterSW />)
    await act(async () => undefined)
    expect(register).toHaveBeenCalledTimes(1)
    expect(register).toHaveBeenCalledWith('/sw.js')
  })

  it('does nothing inside the desktop shell', async () => {
    installFakeIpc({})
    const register = fakeServiceWorker(() => Promise.resolve({}))
    render(<RegisterSW />)
    await act(async () => undefined)
    expect(register).not.toHaveBeenCalled()
  })

  it('does nothing where the browser has no service workers', () => {
    expect('serviceWorker' in navigator).toBe(false)
    expect(() => render(<RegisterSW />)).not.toThrow()
  })
})
