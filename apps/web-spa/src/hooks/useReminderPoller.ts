// Reminder and sync-conflict events from the backend, re-sent as window
// events once the user id is known.

import { inDesktopShell } from '../lib/adapter'
import { useBackendEventRelay } from '../lib/adapter/events'
import { useUserId } from '../lib/auth'

export function useReminderPoller(): void {
  const userId = useUserId()
  useBackendEventRelay(inDesktopShell() ? userId : null)
}
