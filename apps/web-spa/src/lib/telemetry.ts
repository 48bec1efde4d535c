// A small local usage log in local storage.  Nothing reads or sends it.

import { readStorage, writeStorage } from './storage'

export const TELEMETRY_KEY = 'tandrel:telemetry:v1'
export const MAX_QUEUE = 50

export interface UsageEvent {
  ts: string
  name: string
  payload: Record<string, unknown>
}

export function readUsageLog(): UsageEvent[] {
  const raw = readStorage(TELEMETRY_KEY)
  if (raw === null) return []
  try {
    const parsed: unknown = JSON.parse(raw)
    return Array.isArray(parsed) ? (parsed as UsageEvent[]) : []
  } catch {
    return []
  }
}

/** Appends an event, keeping the newest 50. */
export function emit(name: string, payload: Record<string, unknown> = {}): void {
  const log = readUsageLog()
  log.push({ ts: new Date().toISOString(), name, payload })
  while (log.length > MAX_QUEUE) log.shift()
  writeStorage(TELEMETRY_KEY, JSON.stringify(log))
  console.debug(`[telemetry] ${name}`, payload)
}
