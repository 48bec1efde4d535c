import { act, render, renderHook } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { BACKEND_EVENTS, PAGE_EVENTS, useBackendEvent, useBackendEventRelay } from '../../src/lib/adapter/events'
import { installFakeIpc } from '../support/fakeIpc'

async function flush() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0))
  })
}

describe('backend events', () => {
  it('reach a subscriber with their payload and stop after it goes away', async () => {
    const ipc = installFakeIpc()
    const seen: unknown[] = []
    const { unmount } = renderHook(() => useBackendEvent<string>(BACKEND_EVENTS.openMdFromArgv, (p) => seen.push(p)))
    await flush()
    ipc.emit('open-md-from-argv', '/home/u/a.md')
    expect(seen).toEqual(['/home/u/a.md'])
    unmount()
    expect(ipc.unlistened).toEqual(['open-md-from-argv'])
    ipc.emit('open-md-from-argv', '/home/u/b.md')
    expect(seen).toEqual(['/home/u/a.md'])
  })

  it('ends a subscription at once when it completes after its component went away', async () => {
    const ipc = installFakeIpc()
    const release = ipc.holdListen()
    const handler = vi.fn()
    const { unmount } = renderHook(() => useBackendEvent('ctrl-k-pressed', handler))
    unmount()
    release()
    await flush()
    expect(ipc.unlistened).toEqual(['ctrl-k-pressed'])
    ipc.emit('ctrl-k-pressed')
    expect(handler).not.toHaveBeenCalled()
  })

  it('re-sends fired reminders and sync conflicts as window events once the user id is known', async () => {
    const ipc = installFakeIpc()
    const reminders: unknown[] = []
    const conflicts: unknown[] = []
    const onReminder = (e: Event) => reminders.push((e as CustomEvent).detail)
    const onConflicts = (e: Event) => conflicts.push((e as CustomEvent).detail)
    window.addEventListener(PAGE_EVENTS.reminder, onReminder)
    window.addEventListener(PAGE_EVENTS.syncConflicts, onConflicts)
    try {
      const { rerender } = renderHook(({ uid }) => useBackendEventRelay(uid), { initialProps: { uid: null as string | null } })
      await flush()
      expect(ipc.listeners.size).toBe(0)
      rerender({ uid: 'local-default' })
      await flush()
      const reminder = { id: 'r1', trigger_at: '2026-01-01T09:00:00.000Z', contact_nickname: '老王' }
      ipc.emit('tandrel:reminder-fired', reminder)
      ipc.emit('tandrel:reminder-fired', null)
      ipc.emit('tandrel:sync-conflicts', [])
      ipc.emit('tandrel:sync-conflicts', [{ kind: 'contact', row_id: 'c1', reason: 'newer remote' }])
      expect(reminders).toEqual([reminder])
      expect(conflicts).toEqual([[{ kind: 'contact', row_id: 'c1', reason: 'newer remote' }]])
    } finally {
      window.removeEventListener(PAGE_EVENTS.reminder, onReminder)
      window.removeEventListener(PAGE_EVENTS.syncConflicts, onConflicts)
    }
  })

  it('subscribes to nothing outside the shell', async () => {
    const handler = vi.fn()
    render(<Probe handler={handler} />)
    await flush()
    expect(handler).not.toHaveBeenCalled()
  })
})

function Probe({ handler }: { handler: () => void }) {
  useBackendEvent('ctrl-k-pressed', handler)
  return null
}
