// The system-wide shortcut: inside the desktop shell the backend sends
// "ctrl-k-pressed" whenever it is pressed, and quick capture toggles.

import { inDesktopShell } from '../lib/adapter'
import { BACKEND_EVENTS, useBackendEvent } from '../lib/adapter/events'

export function useGlobalShortcut(onPressed: () => void): void {
  useBackendEvent(BACKEND_EVENTS.globalShortcut, () => onPressed(), inDesktopShell())
}
