// Due reminders and sync conflicts reach the page as the window events
// "tandrel:reminder" and "tandrel:sync-conflicts", once the user id is known.
// Inside the desktop shell they are the backend's pushed events re-sent (the
// backend shows the system notification itself).  In a plain browser the page
// polls the reminders every 30 s, shows a browser notification with the
// chosen sound and marks each shown one dispatched.

import { useEffect } from 'react'
import { inDesktopShell, useAdapter, type Reminder, type TandrelAdapter } from '../lib/adapter'
import { PAGE_EVENTS, useBackendEventRelay } from '../lib/adapter/events'
import { useUserId } from '../lib/data/start'
import { ensurePermission, fire } from '../platform/notifications'
import { notificationBody, reminderSound, type ReminderSound } from '../utils/reminderRules'

export const POLL_INTERVAL_MS = 30_000

/** One browser-mode poll: notify each due reminder and raise its window event. */
export async function pollReminders(adapter: TandrelAdapter, userId: string, now: () => number = Date.now): Promise<void> {
  let sound: ReminderSound = 'default'
  try {
    sound = reminderSound(await adapter.settings.list(userId))
  } catch {
    sound = 'default'
  }
  let reminders: Reminder[]
  try {
    reminders = await adapter.reminders.list({ user_id: userId, include_dismissed: false })
  } catch (err) {
    console.warn('reminder poller: list failed', err)
    return
  }
  const due: Reminder[] = []
  for (const r of Array.isArray(reminders) ? reminders : []) {
    if (r.dispatched || r.dismissed) continue
    const at = Date.parse(r.trigger_at)
    if (Number.isNaN(at) || at > now()) continue
    due.push(r)
    if (fire('Tandrel · 提醒', notificationBody(r), undefined, sound)) {
      try {
        await adapter.reminders.update({ id: r.id, dispatched: true })
      } catch (err) {
        console.warn('reminder poller: mark dispatched failed', err)
      }
    }
  }
  for (const r of due) window.dispatchEvent(new CustomEvent(PAGE_EVENTS.reminder, { detail: r }))
}

export function useReminderPoller(): void {
  const adapter = useAdapter()
  const userId = useUserId()
  const shell = inDesktopShell()

  // Inside the shell: permission for the system notifications, then the relay.
  useEffect(() => {
    if (!shell || userId === null) return
    adapter.notifications.requestPermission().catch((err) => console.warn('reminder poller: notification permission failed', err))
  }, [adapter, shell, userId])
  useBackendEventRelay(shell ? userId : null, (event, err) =>
    console.warn(`reminder poller: subscribing to ${event} failed`, err),
  )

  // In a plain browser: poll at once, then every 30 s.
  useEffect(() => {
    if (shell || userId === null) return
    let active = true
    let timer: ReturnType<typeof setInterval> | undefined
    const poll = () => {
      if (active) void pollReminders(adapter, userId)
    }
    void ensurePermission().then(() => {
      if (!active) return
      poll()
      timer = setInterval(poll, POLL_INTERVAL_MS)
    })
    return () => {
      active = false
      clearInterval(timer)
    }
  }, [adapter, shell, userId])
}
