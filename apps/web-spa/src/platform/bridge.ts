// The desktop shell's page-side bridge.
//
// Inside the shell, window.__TANDREL_IPC__ is a frozen object injected at
// document start: invoke(cmd, args) resolves with the command's JSON result
// or rejects with the failure text (a plain string); listen(event, handler)
// resolves with a function that ends the subscription, and the handler
// receives {event, payload}.

export interface BackendEventMessage<T = unknown> {
  event: string
  payload: T
}

export type Unlisten = () => void

export interface TandrelIpc {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: (msg: BackendEventMessage) => void): Promise<Unlisten>
}

declare global {
  interface Window {
    __TANDREL_IPC__?: TandrelIpc
  }
}

/** The bridge object when the page runs inside the desktop shell. */
export function getBridge(): TandrelIpc | undefined {
  if (typeof window === 'undefined') return undefined
  return typeof window.__TANDREL_IPC__ === 'object' && window.__TANDREL_IPC__ !== null ? window.__TANDREL_IPC__ : undefined
}

/** True when the page runs inside the desktop shell (checked now). */
export function detectDesktopShell(): boolean {
  return getBridge() !== undefined
}
