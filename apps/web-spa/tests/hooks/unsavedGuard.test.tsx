// A guarded form and quitting: the quit question knows of its unsaved input
// (which only the user can save), an end that cannot ask keeps it under the
// form's address, and the form offers it back when it next opens.
import { act, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { describe, expect, it, vi } from 'vitest'
import { AdapterProvider } from '../../src/lib/adapter'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { endKeepingUnsaved, quitCheck } from '../../src/platform/flush'
import { useUnsavedGuard } from '../../src/hooks/useLeaveGuard'
import { createFakeIpc } from '../support/fakeIpc'

function Form() {
  const [name, setName] = useState('')
  useUnsavedGuard(name !== '', { snapshot: () => ({ name }), restore: (kept: { name?: unknown }) => setName(typeof kept.name === 'string' ? kept.name : '') })
  return <input aria-label="名字" value={name} onChange={(e) => setName(e.target.value)} />
}

/** A form with a field whose input is asked about but never kept (a password). */
function SecretForm() {
  const [name, setName] = useState('')
  const [secret, setSecret] = useState('')
  useUnsavedGuard(name !== '' || secret !== '', {
    snapshot: () => ({ name }),
    holds: () => name !== '',
    restore: (kept: { name?: unknown }) => setName(typeof kept.name === 'string' ? kept.name : ''),
  })
  return (
    <>
      <input aria-label="名字" value={name} onChange={(e) => setName(e.target.value)} />
      <input aria-label="口令" value={secret} onChange={(e) => setSecret(e.target.value)} />
    </>
  )
}

function mount(handlers: Record<string, unknown>, form = <Form />) {
  const ipc = createFakeIpc({ drop_recovery_copy: null, find_recovery_copy: null, ...handlers })
  const router = createMemoryRouter([{ path: '*', element: form }], { initialEntries: ['/contacts/new'] })
  const view = render(
    <AdapterProvider value={new DesktopAdapter(ipc)}>
      <RouterProvider router={router} />
    </AdapterProvider>,
  )
  return { ipc, ...view }
}

describe('a guarded form at the end of the program', () => {
  it('is unsaved input only the user can save; an end keeps it under the form\'s address', async () => {
    const { unmount } = mount({})
    expect(await quitCheck()).toEqual({ unsaved: 0, can_save: true })
    await userEvent.type(screen.getByLabelText('名字'), '老王')
    expect(await quitCheck()).toEqual({ unsaved: 1, can_save: false })
    expect(await act(() => endKeepingUnsaved())).toEqual({ copies: [{ key: 'form:/contacts/new', text: '{"name":"老王"}' }] })
    unmount()
    expect(await quitCheck()).toEqual({ unsaved: 0, can_save: true })
  })

  it('input with nothing to keep is asked about at quit, and an end writes no copy of it', async () => {
    const { unmount } = mount({}, <SecretForm />)
    await userEvent.type(screen.getByLabelText('口令'), 's3cret')
    expect(await quitCheck()).toEqual({ unsaved: 1, can_save: false })
    expect(await act(() => endKeepingUnsaved())).toEqual({ copies: [] })
    await userEvent.type(screen.getByLabelText('名字'), '老王')
    expect(await act(() => endKeepingUnsaved())).toEqual({ copies: [{ key: 'form:/contacts/new', text: '{"name":"老王"}' }] })
    unmount()
  })

  it.each([
    [true, '老王'],
    [false, ''],
  ])('offers the kept input when it opens again (taken back: %s)', async (answer, shown) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(answer)
    const { ipc, unmount } = mount({ find_recovery_copy: { key: 'form:/contacts/new', saved_at: '2026-12-14T07:02:00.000Z', text: '{"name":"老王"}' } })
    await waitFor(() => expect(ipc.callsOf('drop_recovery_copy')).toEqual([{ key: 'form:/contacts/new' }]))
    expect(confirm.mock.calls[0][0]).toMatch(/^发现未保存的修改（2026\/12\/14 \d\d:02），恢复吗？$/)
    expect(screen.getByLabelText('名字')).toHaveValue(shown)
    unmount()
  })
})
