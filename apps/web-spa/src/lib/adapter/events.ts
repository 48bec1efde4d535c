// Backend events reaching the page.  The shell hands each subscription back
// as a pending unlisten function; a component that goes away before the
// subscription completes ends it as soon as it does.

import { useEffect, useRef } from 'react'
import { getBridge, type Unlisten } from '../../platform/bridge'
import type { Reminder, SyncConflict } from '../../types'

export const BACKEND_EVENTS = {
  reminderFired: 'tandrel:reminder-fired',
  syncConflicts: 'tandrel:sync-conflicts',
  /** A sync pass changed rows: {kinds: [the kinds it changed]}. */
  syncChanged: 'tandrel:sync-changed',
  openMdFromArgv: 'open-md-from-argv',
  globalShortcut: 'ctrl-k-pressed',
  backupImportProgress: 'tandrel:backup-import-progress',
} as const

/** Window events the page re-dispatches from backend events. */
export const PAGE_EVENTS = {
  reminder: 'tandrel:reminder',
  syncConflicts: 'tandrel:sync-conflicts',
} as const

/**
 * Subscribes to one backend event; resolves with the function that ends the
 * subscription.  Outside the desktop shell there is nothing to subscribe to
 * and it rejects.
 */
export function listenBackendEvent<P = unknown>(event: string, handler: (payload: P) => void): Promise<Unlisten> {
  const bridge = getBridge()
  if (!bridge) return Promise.reject(new Error('not inside the desktop shell'))
  return bridge.listen(event, (msg) => handler(msg?.payload as P))
}

/**
 * Keeps a subscription to a backend event while the calling component is
 * shown and `enabled` holds.  The handler may change between renders
 * without re-subscribing.  A failure to subscribe goes to `onSubscribeError`
 * when given, else it is ignored.
 */
export function useBackendEvent<P = unknown>(
  event: string,
  handler: (payload: P) => void,
  enabled = true,
  onSubscribeError?: (err: unknown) => void,
): void {
  const handlerRef = useRef(handler)
  handlerRef.current = handler
  const errorRef = useRef(onSubscribeError)
  errorRef.current = onSubscribeError
  useEffect(() => {
    if (!enabled || !getBridge()) return
    let active = true
    let unlisten: Unlisten | undefined
    listenBackendEvent<P>(event, (payload) => {
      if (active) handlerRef.current(payload)
    }).then(
      (fn) => {
        if (active) unlisten = fn
        else fn()
      },
      (err) => {
        if (active) errorRef.current?.(err)
      },
    )
    return () => {
      active = false
      unlisten?.()
    }
  }, [event, enabled])
}

/** Re-sends a fired reminder as the window event "tandrel:reminder" (nothing for an empty payload). */
export function relayReminderFired(payload: Reminder | null | undefined): void {
  if (payload === null || payload === undefined) return
  if (typeof payload === 'object' && Object.keys(payload).length === 0) return
  window.dispatchEvent(new CustomEvent(PAGE_EVENTS.reminder, { detail: payload }))
}

/** Re-sends sync conflicts as the window event "tandrel:sync-conflicts" when there are any. */
export function relaySyncConflicts(payload: SyncConflict[] | null | undefined): void {
  if (!Array.isArray(payload) || payload.length === 0) return
  window.dispatchEvent(new CustomEvent(PAGE_EVENTS.syncConflicts, { detail: payload }))
}

/**
 * The bridge of the two data events: inside the desktop shell, once the user
 * id is known, fired reminders and sync conflicts become window events that
 * the frame turns into toasts and alerts.
 */
export function useBackendEventRelay(userId: string | null, onSubscribeError?: (event: string, err: unknown) => void): void {
  const enabled = userId !== null
  useBackendEvent<Reminder>(BACKEND_EVENTS.reminderFired, relayReminderFired, enabled, (err) =>
    onSubscribeError?.(BACKEND_EVENTS.reminderFired, err),
  )
  useBackendEvent<SyncConflict[]>(BACKEND_EVENTS.syncConflicts, relaySyncConflicts, enabled, (err) =>
    onSubscribeError?.(BACKEND_EVENTS.syncConflicts, err),
  )
}
