import { act, renderHook } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Providers } from '../../src/App'
import { pollReminders, POLL_INTERVAL_MS } from '../../src/hooks/useReminderPoller'
import type { TandrelAdapter } from '../../src/lib/adapter'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { ensurePermission, fire, setAudioContextFactory, toneFor } from '../../src/platform/notifications'
import { fail, installFakeIpc, LOCAL_USER } from '../support/fakeIpc'
import { advance, useOverlayTimers } from '../support/overlayHarness'
import { testQueryClient } from '../support/renderApp'
import { formatDateTime } from '../../src/utils/dates'

// ---- fakes of the browser's notification and audio facilities -------------

interface Shown {
  title: string
  options: NotificationOptions
}
let shown: Shown[] = []

function installNotification(permission: NotificationPermission, ask: () => Promise<NotificationPermission> = async () => permission) {
  class FakeNotification {
    static permission = permission
    static requestPermission = vi.fn(ask)
    constructor(title: string, options: NotificationOptions) {
      shown.push({ title, options })
    }
  }
  Object.defineProperty(window, 'Notification', { value: FakeNotification, configurable: true, writable: true })
  return FakeNotification
}

interface Tone {
  type: string
  frequency: [string, number, number][]
  gain: [string, number, number][]
  stopAt: number
}
let tones: Tone[] = []
let contextsMade = 0

function fakeAudio() {
  tones = []
  contextsMade = 0
  setAudioContextFactory(() => {
    contextsMade++
    const param = (log: [string, number, number][]) => ({
      setValueAtTime: (v: number, t: number) => log.push(['set', v, t]),
      exponentialRampToValueAtTime: (v: number, t: number) => log.push(['exp', v, t]),
    })
    return {
      currentTime: 10,
      destination: {},
      createOscillator: () => {
        const tone: Tone = { type: '', frequency: [], gain: [], stopAt: -1 }
        tones.push(tone)
        return {
          set type(v: string) {
            tone.type = v
          },
          frequency: param(tone.frequency),
          connect: () => undefined,
          start: () => undefined,
          stop: (t: number) => (tone.stopAt = t),
        }
      },
      createGain: () => {
        const tone = tones[tones.length - 1]
        return { gain: param(tone.gain), connect: () => undefined }
      },
    } as unknown as AudioContext
  })
}

beforeEach(() => {
  shown = []
  fakeAudio()
})
afterEach(() => {
  delete (window as { Notification?: unknown }).Notification
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('notifications and sounds', () => {
  it.each([
    ['default', false, null],
    ['silent', true, null],
    ['chime', true, { type: 'sine', from: 880, to: 440, seconds: 0.35 }],
    ['bell', true, { type: 'triangle', from: 1320, to: 1320, seconds: 0.7 }],
  ] as const)('sound %s: silent notification %s, tone %o', (sound, silent, tone) => {
    installNotification('granted')
    expect(fire('标题', '正文', undefined, sound)).toBe(true)
    expect(shown).toEqual([{ title: '标题', options: { body: '正文', silent } }])
    expect(toneFor(sound)).toEqual(tone)
    expect(tones).toHaveLength(tone ? 1 : 0)
  })

  it('plays the bell as a steady 1,320 Hz triangle with the volume envelope, on one kept context', () => {
    installNotification('granted')
    fire('a', 'b', 'tag-1', 'bell')
    fire('a', 'b', undefined, 'chime')
    expect(shown[0].options.tag).toBe('tag-1')
    expect(contextsMade).toBe(1)
    const [bell, chime] = tones
    expect(bell.type).toBe('triangle')
    expect(bell.frequency).toEqual([['set', 1320, 10]])
    expect(bell.gain).toEqual([
      ['set', 0.0001, 10],
      ['exp', 0.3, 10.01],
      ['exp', 0.0001, 10.7],
    ])
    expect(bell.stopAt).toBeCloseTo(10.75)
    expect(chime.frequency).toEqual([
      ['set', 880, 10],
      ['exp', 440, 10.35],
    ])
  })

  it('shows nothing without permission or support, and a broken audio device only loses the sound', async () => {
    expect(fire('a', 'b', undefined, 'bell')).toBe(false)
    expect(await ensurePermission()).toBe('denied')
    installNotification('default', async () => 'granted')
    expect(fire('a', 'b', undefined, 'bell')).toBe(false)
    expect(await ensurePermission()).toBe('granted')
    installNotification('default', async () => {
      throw new Error('blocked')
    })
    expect(await ensurePermission()).toBe('denied')
    installNotification('granted')
    setAudioContextFactory(() => {
      throw new Error('no device')
    })
    expect(fire('a', 'b', undefined, 'chime')).toBe(true)
  })
})

// ---- the browser poll -------------------------------------------------------

function fakeAdapter(over: { settings?: unknown; reminders?: unknown; update?: (i: unknown) => unknown } = {}) {
  const calls: { op: string; arg: unknown }[] = []
  const adapter = {
    getLocalUser: async () => LOCAL_USER,
    settings: {
      list: async (uid: string) => {
        calls.push({ op: 'settings.list', arg: uid })
        if (over.settings instanceof Error) throw over.settings
        return over.settings ?? []
      },
    },
    reminders: {
      list: async (p: unknown) => {
        calls.push({ op: 'reminders.list', arg: p })
        if (over.reminders instanceof Error) throw over.reminders
        return over.reminders ?? []
      },
      update: async (input: unknown) => {
        calls.push({ op: 'reminders.update', arg: input })
        return over.update ? over.update(input) : input
      },
    },
    notifications: { requestPermission: async () => 'granted' },
  }
  return { adapter: adapter as unknown as TandrelAdapter, calls }
}

const NOW = Date.parse('2026-05-01T08:00:00.000Z')
function reminder(id: string, extra: Record<string, unknown> = {}) {
  return { id, kind: 'time', trigger_at: '2026-05-01T07:00:00.000Z', dispatched: false, dismissed: false, ...extra }
}

function collectPageEvents() {
  const got: string[] = []
  const on = (e: Event) => got.push((e as CustomEvent).detail.id)
  window.addEventListener('tandrel:reminder', on)
  return { got, stop: () => window.removeEventListener('tandrel:reminder', on) }
}

describe('pollReminders', () => {
  it('notifies each due reminder once, marks it dispatched, and raises the page events after the loop', async () => {
    installNotification('granted')
    const { adapter, calls } = fakeAdapter({
      settings: [{ key: 'reminder_sound', value: 'bell' }],
      reminders: [
        reminder('due', { kind: 'event' }),
        reminder('later', { trigger_at: '2026-05-01T09:00:00.000Z' }),
        reminder('sent', { dispatched: true }),
        reminder('gone', { dismissed: true }),
        reminder('also-due', { kind: 'action', trigger_at: '2026-05-01T08:00:00.000Z' }),
      ],
    })
    const events = collectPageEvents()
    await pollReminders(adapter, 'u1', () => NOW)
    events.stop()
    expect(calls.find((c) => c.op === 'reminders.list')?.arg).toEqual({ user_id: 'u1', include_dismissed: false })
    expect(shown.map((s) => [s.title, s.options.body, s.options.silent])).toEqual([
      ['Tandrel · 提醒', `日程提醒 · ${formatDateTime(new Date('2026-05-01T07:00:00.000Z'))}`, true],
      ['Tandrel · 提醒', `待办提醒 · ${formatDateTime(new Date('2026-05-01T08:00:00.000Z'))}`, true],
    ])
    expect(tones.map((t) => t.type)).toEqual(['triangle', 'triangle'])
    expect(calls.filter((c) => c.op === 'reminders.update').map((c) => c.arg)).toEqual([
      { id: 'due', dispatched: true },
      { id: 'also-due', dispatched: true },
    ])
    expect(events.got).toEqual(['due', 'also-due'])
  })

  it('without permission raises the events but marks nothing; unknown or failing sound settings use the default', async () => {
    installNotification('denied')
    const { adapter, calls } = fakeAdapter({ settings: new Error('x'), reminders: [reminder('r1')] })
    const events = collectPageEvents()
    await pollReminders(adapter, 'u1', () => NOW)
    events.stop()
    expect(events.got).toEqual(['r1'])
    expect(calls.some((c) => c.op === 'reminders.update')).toBe(false)

    installNotification('granted')
    const again = fakeAdapter({ settings: [{ key: 'reminder_sound', value: 'gong' }], reminders: [reminder('r2')] })
    await pollReminders(again.adapter, 'u1', () => NOW)
    expect(shown.at(-1)!.options.silent).toBe(false)
    expect(tones).toEqual([])
  })

  it('logs a failed listing and a failed mark as warnings', async () => {
    installNotification('granted')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    await pollReminders(fakeAdapter({ reminders: new Error('offline') }).adapter, 'u1', () => NOW)
    expect(warn).toHaveBeenCalledWith('reminder poller: list failed', expect.any(Error))
    const { adapter } = fakeAdapter({
      reminders: [reminder('r1')],
      update: () => {
        throw new Error('locked')
      },
    })
    const events = collectPageEvents()
    await pollReminders(adapter, 'u1', () => NOW)
    events.stop()
    expect(warn).toHaveBeenCalledWith('reminder poller: mark dispatched failed', expect.any(Error))
    expect(events.got).toEqual(['r1'])
  })
})

describe('useReminderPoller', () => {
  it('in a browser polls at once after the permission and then every 30 s until it goes away', async () => {
    useOverlayTimers()
    vi.setSystemTime(NOW)
    installNotification('granted')
    const { adapter, calls } = fakeAdapter({ reminders: [] })
    const wrapper = ({ children }: { children?: ReactNode }) => (
      <Providers adapter={adapter} queryClient={testQueryClient()}>
        {children}
      </Providers>
    )
    // The providers mount the poller once.
    const { unmount } = renderHook(() => null, { wrapper })
    await advance()
    const lists = () => calls.filter((c) => c.op === 'reminders.list').length
    expect(lists()).toBe(1)
    await advance(POLL_INTERVAL_MS - 1)
    expect(lists()).toBe(1)
    await advance(1)
    expect(lists()).toBe(2)
    unmount()
    await advance(POLL_INTERVAL_MS * 3)
    expect(lists()).toBe(2)
  })

  it('in the shell asks for notification permission, relays the events and warns when subscribing fails', async () => {
    useOverlayTimers()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const ipc = installFakeIpc({ get_local_user: LOCAL_USER, 'plugin:notification|request_permission': fail('no daemon') })
    ipc.listen = async (event) => {
      throw new Error(`cannot listen to ${event}`)
    }
    const { unmount } = renderHook(() => null, {
      wrapper: ({ children }) => (
        <Providers adapter={new DesktopAdapter(ipc)} queryClient={testQueryClient()}>
          {children}
        </Providers>
      ),
    })
    await advance()
    expect(ipc.callsOf('plugin:notification|request_permission').length).toBeGreaterThan(0)
    expect(warn).toHaveBeenCalledWith('reminder poller: notification permission failed', 'no daemon')
    expect(warn).toHaveBeenCalledWith('reminder poller: subscribing to tandrel:reminder-fired failed', expect.any(Error))
    expect(warn).toHaveBeenCalledWith('reminder poller: subscribing to tandrel:sync-conflicts failed', expect.any(Error))
    // The shell never polls.
    expect(ipc.callsOf('list_reminders')).toEqual([])
    unmount()
    await act(async () => undefined)
  })
})
