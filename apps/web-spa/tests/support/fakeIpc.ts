// A fake of the desktop shell's bridge object: records every command with
// its arguments, answers from a table of handlers, and lets tests emit
// backend events.

import type { BackendEventMessage, TandrelIpc } from '../../src/platform/bridge'

type Handler = (args: Record<string, unknown>) => unknown

export interface FakeIpc extends TandrelIpc {
  calls: { cmd: string; args: Record<string, unknown> }[]
  handlers: Record<string, Handler>
  listeners: Map<string, Set<(msg: BackendEventMessage) => void>>
  unlistened: string[]
  emit(event: string, payload?: unknown): void
  callsOf(cmd: string): Record<string, unknown>[]
  /** Hold every listen() until release() is called. */
  holdListen(): () => void
}

export class Rejection {
  constructor(readonly text: string) {}
}

/** A handler result that makes the command reject with the text. */
export const fail = (text: string) => new Rejection(text)

export function createFakeIpc(handlers: Record<string, Handler | unknown> = {}): FakeIpc {
  const table: Record<string, Handler> = {}
  for (const [k, v] of Object.entries(handlers)) table[k] = typeof v === 'function' ? (v as Handler) : () => v
  let gate: Promise<void> | null = null
  const ipc: FakeIpc = {
    calls: [],
    handlers: table,
    listeners: new Map(),
    unlistened: [],
    async invoke(cmd, args = {}) {
      ipc.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) })
      const h = ipc.handlers[cmd]
      if (!h) throw `Command ${cmd} not found`
      const out = await h(args)
      if (out instanceof Rejection) throw out.text
      return out
    },
    async listen(event, handler) {
      if (gate) await gate
      let set = ipc.listeners.get(event)
      if (!set) ipc.listeners.set(event, (set = new Set()))
      set.add(handler)
      return () => {
        set!.delete(handler)
        ipc.unlistened.push(event)
      }
    },
    emit(event, payload) {
      for (const h of ipc.listeners.get(event) ?? []) h({ event, payload })
    },
    callsOf(cmd) {
      return ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args)
    },
    holdListen() {
      let release!: () => void
      gate = new Promise<void>((r) => (release = r))
      return () => {
        gate = null
        release()
      }
    },
  }
  return ipc
}

/** Installs the fake as window.__TANDREL_IPC__ (the test setup removes it after each test). */
export function installFakeIpc(handlers: Record<string, Handler | unknown> = {}): FakeIpc {
  const ipc = createFakeIpc(handlers)
  window.__TANDREL_IPC__ = ipc
  return ipc
}

export const LOCAL_USER = { id: 'local-default', name: '林晓', email: 'lin@example.com' }

export function contact(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    user_id: 'local-default',
    nickname: `昵称${id}`,
    name: null,
    company: null,
    title: null,
    address: null,
    email: null,
    phone: null,
    wechat: null,
    importance: 'low',
    last_interaction_at: '2026-01-01T00:00:00.000Z',
    keep_in_touch_cadence_days: null,
    created_at: '2026-01-01T00:00:00.000Z',
    updated_at: `2026-01-0${(id.length % 9) + 1}T00:00:00.000Z`,
    deleted_at: null,
    tags: [],
    avatar_storage_key: null,
    avatar_mime: null,
    avatar_width: null,
    avatar_height: null,
    avatar_alt_text: null,
    ...extra,
  }
}

export function tag(id: string, name: string, color: string | null = null) {
  return { id, user_id: 'local-default', name, color, created_at: '2026-01-01T00:00:00.000Z', deleted_at: null }
}
