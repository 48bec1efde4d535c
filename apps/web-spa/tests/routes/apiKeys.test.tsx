import { act, fireEvent, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { type ApiKeyRevealed, type ApiKeySummary, type TandrelAdapter } from '../../src/lib/adapter'
import { routes } from '../../src/routes-config'
import ApiKeysPage, { CLIPBOARD_REFUSED, COPIED_FOR_MS, revokeConfirmText } from '../../src/routes/ApiKeys'
import { renderApp } from '../support/renderApp'
import { renderWithAdapter } from '../support/renderWithAdapter'
import { LEAVE_QUESTION } from '../../src/hooks/useLeaveGuard'

const KEYS: ApiKeySummary[] = [
  { id: 'k1', name: '本地 Codex', prefix: 'tdk_ab12', last4: 'wxyz', created_at: '2026-12-01T08:00:00.000Z', last_used_at: null },
  { id: 'k/2', name: 'CI', prefix: 'tdk_cd34', last4: '9876', created_at: '2026-12-02T08:00:00.000Z', last_used_at: '2026-12-10T09:30:00.000Z' },
]

function revealed(key: string, name = 'x'): ApiKeyRevealed {
  return { name, prefix: key.slice(0, 8), last4: key.slice(-4), created_at: '2026-12-13T00:00:00.000Z', key }
}

/** A browser-mode adapter with only the operations the key page uses. */
function fakeAdapter(over: Partial<TandrelAdapter['apiKeys']> = {}, userId = 'u1') {
  const keys = {
    list: vi.fn(async () => KEYS),
    create: vi.fn(async () => revealed('tdk_new_secret_0001')),
    reveal: vi.fn(async (_u: string, id: string) => revealed(`tdk_plain_${id}`)),
    revoke: vi.fn(async () => undefined),
    ...over,
  }
  const adapter = {
    baseUrl: '',
    getLocalUser: async () => ({ id: userId, name: null, email: null }),
    apiKeys: keys,
  } as unknown as TandrelAdapter
  return { adapter, keys }
}

function renderBrowser(adapter: TandrelAdapter) {
  return renderWithAdapter(adapter, <ApiKeysPage />, '/settings/api-keys')
}

/** userEvent installs its own clipboard; watch (or refuse) its writes. */
function clipboardSpy(refuse = false) {
  const spy = vi.spyOn(navigator.clipboard, 'writeText')
  if (refuse) spy.mockRejectedValue(new DOMException('Write permission denied.', 'NotAllowedError'))
  return spy
}

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('ApiKeysPage in the desktop shell', () => {
  it('shows only the note, and not the failed key list', async () => {
    renderApp('/settings/api-keys', { table: routes })
    expect(await screen.findByRole('heading', { name: 'API 密钥' })).toBeInTheDocument()
    expect(screen.getByText('API 密钥仅在 Web 版管理 — 桌面端直接使用登录会话。')).toBeInTheDocument()
    expect(screen.queryByRole('region', { name: '创建新密钥' })).toBeNull()
    expect(screen.queryByText(/加载失败/)).toBeNull()
    expect(screen.queryByText(/api_keys are cloud-only/)).toBeNull()
  })
})

describe('ApiKeysPage in a browser', () => {
  it('asks to sign in without a user id', async () => {
    const { adapter, keys } = fakeAdapter({}, '')
    renderBrowser(adapter)
    expect(await screen.findByText('请先登录')).toBeInTheDocument()
    expect(keys.list).not.toHaveBeenCalled()
  })

  it('lists the keys with prefix, last four and a dash for a key never used', async () => {
    const { adapter, keys } = fakeAdapter()
    renderBrowser(adapter)
    const list = await screen.findByRole('region', { name: '现有密钥' })
    const row = await within(list).findByRole('row', { name: /本地 Codex/ })
    expect(keys.list).toHaveBeenCalledWith('u1')
    expect(within(row).getByText('tdk_ab12')).toBeInTheDocument()
    expect(within(row).getByText('wxyz')).toBeInTheDocument()
    expect(within(row).getByText('—')).toBeInTheDocument()
    const used = within(list).getByRole('row', { name: /CI/ })
    expect(within(used).queryByText('—')).toBeNull()
    expect(within(list).getAllByRole('columnheader').map((h) => h.textContent)).toEqual(['名称', '前缀', '末四位', '创建时间', '最后使用', '操作'])
  })

  it.each([
    ['an empty list', async () => [], '还没有密钥。创建第一个？'],
    ['a failed list', async () => Promise.reject('503 Service Unavailable'), '加载失败：503 Service Unavailable'],
  ])('shows %s', async (_name, list, text) => {
    const { adapter } = fakeAdapter({ list: vi.fn(list) as TandrelAdapter['apiKeys']['list'] })
    renderBrowser(adapter)
    const box = await screen.findByRole('region', { name: '现有密钥' })
    expect(await within(box).findByText(text)).toBeInTheDocument()
  })

  it('leaving with a typed name asks and stays on 取消; a created key leaves without asking', async () => {
    const user = userEvent.setup()
    clipboardSpy()
    const { adapter } = fakeAdapter()
    const { router } = renderBrowser(adapter)
    const field = await screen.findByRole('textbox', { name: '名称' })
    await user.type(field, '笔记本')
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await act(() => router.navigate('/settings'))
    expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
    expect(router.state.location.pathname).toBe('/settings/api-keys')
    expect(field).toHaveValue('笔记本')
    confirm.mockClear()
    await user.click(screen.getByRole('button', { name: '创建' }))
    await waitFor(() => expect(field).toHaveValue(''))
    await act(() => router.navigate('/settings'))
    await waitFor(() => expect(router.state.location.pathname).toBe('/settings'))
    expect(confirm).not.toHaveBeenCalled()
  })

  it('creates a key from the trimmed name, copies it, empties the field and reloads the list', async () => {
    const user = userEvent.setup()
    const copy = clipboardSpy()
    let release!: () => void
    const { adapter, keys } = fakeAdapter({
      create: vi.fn(() => new Promise<ApiKeyRevealed>((r) => (release = () => r(revealed('tdk_new_secret_0001'))))),
    })
    renderBrowser(adapter)
    const box = await screen.findByRole('region', { name: '创建新密钥' })
    const field = within(box).getByPlaceholderText('名称（如：本地 Codex）')
    const button = within(box).getByRole('button', { name: '创建' })
    expect(button).toBeDisabled()
    await user.type(field, '   ')
    expect(button).toBeDisabled()
    await user.type(field, ' 笔记本 {Enter}')
    expect(keys.create).toHaveBeenCalledWith('u1', { name: '笔记本' })
    expect(within(box).getByRole('button', { name: '创建中…' })).toBeDisabled()
    await waitFor(() => expect(keys.list).toHaveBeenCalledTimes(1))
    await act(async () => release())
    await waitFor(() => expect(copy).toHaveBeenCalledWith('tdk_new_secret_0001'))
    expect(keys.list).toHaveBeenCalledTimes(2)
    expect(field).toHaveValue('')
    expect(within(box).queryByRole('alert')).toBeNull()
    expect(within(box).queryByLabelText('密钥明文')).toBeNull()
  })

  it('never creates on the Enter that ends an input method composition', async () => {
    const { adapter, keys } = fakeAdapter()
    renderBrowser(adapter)
    const box = await screen.findByRole('region', { name: '创建新密钥' })
    const field = within(box).getByPlaceholderText('名称（如：本地 Codex）')
    fireEvent.change(field, { target: { value: 'bendi' } })
    fireEvent.keyDown(field, { key: 'Enter', keyCode: 229, isComposing: true })
    expect(keys.create).not.toHaveBeenCalled()
  })

  it('shows a refused clipboard and the key in a read-only, selected field', async () => {
    const user = userEvent.setup()
    clipboardSpy(true)
    const { adapter } = fakeAdapter()
    renderBrowser(adapter)
    const box = await screen.findByRole('region', { name: '创建新密钥' })
    await user.type(within(box).getByPlaceholderText('名称（如：本地 Codex）'), 'Codex{Enter}')
    expect(await within(box).findByRole('alert')).toHaveTextContent(CLIPBOARD_REFUSED)
    const manual = within(box).getByLabelText<HTMLInputElement>('密钥明文')
    expect(manual).toHaveValue('tdk_new_secret_0001')
    expect(manual).toHaveAttribute('readonly')
    expect(manual).toHaveFocus()
    expect([manual.selectionStart, manual.selectionEnd]).toEqual([0, 'tdk_new_secret_0001'.length])
  })

  it('reveals a key with its id, copies it and shows the copied mark for two seconds', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime })
    const copy = clipboardSpy()
    const { adapter, keys } = fakeAdapter()
    renderBrowser(adapter)
    const row = await screen.findByRole('row', { name: /CI/ })
    await user.click(within(row).getByRole('button', { name: '复制' }))
    expect(await within(row).findByRole('button', { name: '已复制 ✓' })).toBeInTheDocument()
    expect(keys.reveal).toHaveBeenCalledWith('u1', 'k/2')
    expect(copy).toHaveBeenCalledWith('tdk_plain_k/2')
    expect(within(screen.getByRole('row', { name: /本地 Codex/ })).getByRole('button', { name: '复制' })).toBeInTheDocument()
    await act(async () => vi.advanceTimersByTime(COPIED_FOR_MS - 50))
    expect(within(row).getByRole('button', { name: '已复制 ✓' })).toBeInTheDocument()
    await act(async () => vi.advanceTimersByTime(100))
    expect(within(row).getByRole('button', { name: '复制' })).toBeInTheDocument()
  })

  it('revokes only after the confirmation and reloads the list', async () => {
    const user = userEvent.setup()
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValue(true)
    const { adapter, keys } = fakeAdapter()
    renderBrowser(adapter)
    const row = await screen.findByRole('row', { name: /本地 Codex/ })
    await user.click(within(row).getByRole('button', { name: '撤销' }))
    expect(confirm).toHaveBeenLastCalledWith('确认撤销密钥 "本地 Codex"？撤销后所有使用此密钥的客户端将立即无法访问。')
    expect(confirm).toHaveBeenLastCalledWith(revokeConfirmText('本地 Codex'))
    expect(keys.revoke).not.toHaveBeenCalled()
    await user.click(within(row).getByRole('button', { name: '撤销' }))
    await waitFor(() => expect(keys.revoke).toHaveBeenCalledWith('u1', 'k1'))
    await waitFor(() => expect(keys.list).toHaveBeenCalledTimes(2))
  })

  it.each([
    ['creating', { create: vi.fn(() => Promise.reject('名称重复')) }, '名称重复'],
    ['revealing', { reveal: vi.fn(() => Promise.reject(new Error('404 Not Found'))) }, '404 Not Found'],
    ['revoking', { revoke: vi.fn(() => Promise.reject('403 Forbidden')) }, '403 Forbidden'],
  ] as const)('shows a failure of %s in the red box', async (what, over, text) => {
    const user = userEvent.setup()
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const copy = clipboardSpy()
    const { adapter } = fakeAdapter(over as Partial<TandrelAdapter['apiKeys']>)
    renderBrowser(adapter)
    const create = await screen.findByRole('region', { name: '创建新密钥' })
    const row = await screen.findByRole('row', { name: /本地 Codex/ })
    if (what === 'creating') await user.type(within(create).getByPlaceholderText('名称（如：本地 Codex）'), 'Codex{Enter}')
    if (what === 'revealing') await user.click(within(row).getByRole('button', { name: '复制' }))
    if (what === 'revoking') await user.click(within(row).getByRole('button', { name: '撤销' }))
    expect(await within(create).findByRole('alert')).toHaveTextContent(text)
    expect(copy).not.toHaveBeenCalled()
  })
})
