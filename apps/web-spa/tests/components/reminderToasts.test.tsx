import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ReminderToastContainer } from '../../src/components/ReminderToast'
import { advance, useOverlayTimers } from '../support/overlayHarness'
import { renderApp } from '../support/renderApp'
import { formatDateTime } from '../../src/utils/dates'

const overlays = { ReminderToasts: ReminderToastContainer }

function reminder(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    user_id: 'local-default',
    contact_id: null,
    event_id: null,
    trigger_at: '2026-05-01T07:00:00.000Z',
    kind: 'time',
    dispatched: false,
    dismissed: false,
    invitation_token: null,
    created_at: '2026-05-01T00:00:00.000Z',
    deleted_at: null,
    ...extra,
  }
}

async function startApp() {
  const utils = renderApp('/today', { overlays, handlers: { dismiss_reminder: null } })
  await advance()
  expect(utils.ipc.listeners.get('tandrel:reminder-fired')?.size).toBe(1)
  const fire = (payload: unknown) => act(() => utils.ipc.emit('tandrel:reminder-fired', payload))
  const conflicts = (payload: unknown) => act(() => utils.ipc.emit('tandrel:sync-conflicts', payload))
  return { ...utils, fire, conflicts }
}

const cards = () => screen.queryAllByRole('status').filter((el) => el.classList.contains('toast'))

beforeEach(() => {
  useOverlayTimers()
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('reminder toasts', () => {
  it('shows three of five reminders and "+2 更多"; a repeated id gives no second toast', async () => {
    const { fire } = await startApp()
    fire(reminder('r1', { kind: 'event', contact_nickname: '老王' }))
    fire(reminder('r1', { kind: 'event', contact_nickname: '老王' }))
    for (const id of ['r2', 'r3', 'r4', 'r5']) fire(reminder(id))
    fire({})
    fire(null)
    await advance()
    expect(cards()).toHaveLength(3)
    expect(cards()[0]).toHaveTextContent('日程提醒')
    expect(cards()[0]).toHaveTextContent('老王')
    expect(cards()[0]).toHaveTextContent(formatDateTime(new Date('2026-05-01T07:00:00.000Z')))
    expect(cards()[1]).toHaveTextContent('提醒')
    expect(screen.getByText('+2 更多')).toBeInTheDocument()
  })

  it("names the event of an event's reminder, with its contact", async () => {
    const { fire } = await startApp()
    fire(reminder('r1', { event_id: 'e1', event_title: '季度复盘', contact_nickname: '老王' }))
    fire(reminder('r2', { event_id: 'e2', event_title: '' }))
    await advance()
    expect(cards()[0]).toHaveAccessibleName('季度复盘')
    expect(cards()[0].querySelector('.toast__title')?.textContent).toBe('季度复盘')
    expect(cards()[0].querySelector('.toast__body')?.textContent).toBe('老王')
    expect(cards()[1]).toHaveAccessibleName('提醒')
  })

  it('cuts a long unbroken name inside the card', async () => {
    const { fire } = await startApp()
    fire(reminder('r1', { kind: 'event', contact_nickname: 'W'.repeat(20_000) }))
    await advance()
    const body = cards()[0].querySelector('.toast__body')
    expect(body?.textContent).toBe(`${'W'.repeat(80)}…`)
  })

  it('gives each waiting card its own 8 s once it shows; leaving by itself dismisses nothing', async () => {
    const { fire, ipc } = await startApp()
    for (const id of ['r1', 'r2', 'r3', 'r4', 'r5']) fire(reminder(id))
    await advance(7999)
    expect(cards()).toHaveLength(3)
    await advance(1 + 300)
    // The first three left; the other two show now and start their own time.
    expect(cards()).toHaveLength(2)
    expect(screen.queryByText(/\+\d 更多/)).toBeNull()
    await advance(7000)
    expect(cards()).toHaveLength(2)
    await advance(1300)
    expect(cards()).toHaveLength(0)
    expect(ipc.callsOf('dismiss_reminder')).toEqual([])
  })

  it('dismisses the reminder when the user closes its toast with "✕"', async () => {
    const { fire, ipc } = await startApp()
    fire(reminder('r1', { kind: 'action' }))
    fire(reminder('r2'))
    await advance()
    expect(cards()[0]).toHaveTextContent('待办提醒')
    fireEvent.click(screen.getAllByRole('button', { name: '关闭提醒' })[0])
    await advance(300)
    expect(ipc.callsOf('dismiss_reminder')).toEqual([{ id: 'r1' }])
    expect(cards()).toHaveLength(1)
    // A reminder seen once never comes back in this page load.
    fire(reminder('r1'))
    await advance()
    expect(cards()).toHaveLength(1)
  })
})

describe('sync-conflict alert', () => {
  it('logs every conflict and shows at most 20 lines', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const { conflicts } = await startApp()
    conflicts([])
    conflicts(null)
    expect(alert).not.toHaveBeenCalled()
    conflicts([{ kind: 'contact', row_id: 'c1', reason: 'stale version' }])
    expect(alert).toHaveBeenLastCalledWith('同步冲突：\ncontact:c1 — stale version')
    expect(warn).toHaveBeenCalledWith('[tandrel:sync-conflicts] kind=contact row_id=c1 reason=stale version')
    warn.mockClear()
    const many = Array.from({ length: 23 }, (_, i) => ({ kind: 'note', row_id: `n${i}`, reason: '<b>x</b>' }))
    conflicts(many)
    const text = alert.mock.calls.at(-1)![0] as string
    expect(text.split('\n')).toHaveLength(1 + 20 + 1)
    expect(text.endsWith('…另有 3 条冲突（详见控制台）')).toBe(true)
    expect(warn.mock.calls.filter((c) => String(c[0]).startsWith('[tandrel:sync-conflicts]'))).toHaveLength(23)
  })
})

describe('a reminder card going away', () => {
  it('still tells its close when it is taken down during its slide out', async () => {
    const onDismiss = vi.fn()
    const item = { id: 'r9', title: '提醒', trigger_at: '2026-05-01T07:00:00.000Z' }
    const view = render(<ReminderToastContainer reminders={[item]} onDismiss={onDismiss} />)
    fireEvent.click(screen.getByRole('button', { name: '关闭提醒' }))
    expect(onDismiss).not.toHaveBeenCalled()
    view.unmount()
    expect(onDismiss).toHaveBeenCalledTimes(1)
    expect(onDismiss).toHaveBeenCalledWith('r9')
    await advance()
    expect(onDismiss).toHaveBeenCalledTimes(1)
  })
})
