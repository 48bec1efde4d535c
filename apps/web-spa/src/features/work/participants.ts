// Event participants as links event → contact, kept in the order chosen.
// Each add makes the earliest link the event's main contact, so the links
// are made one after another, first chosen first.

import type { TandrelAdapter } from '../../lib/adapter/types'

export interface ParticipantPlan {
  remove: string[]
  add: string[]
}

/**
 * The calls that turn the stored links into the chosen list, in order: the
 * longest stretch of stored links that already begins the chosen list stays;
 * every other stored link goes, and the rest of the chosen list is added in
 * its order.
 */
export function planParticipants(stored: readonly string[], chosen: readonly string[]): ParticipantPlan {
  const kept = stored.filter((id) => chosen.includes(id))
  let p = 0
  while (p < kept.length && p < chosen.length && kept[p] === chosen[p]) p += 1
  const keep = new Set(chosen.slice(0, p))
  return { remove: stored.filter((id) => !keep.has(id)), add: chosen.slice(p) }
}

/** Reads the stored links and makes the calls, each after the one before has answered. */
export async function syncParticipants(adapter: TandrelAdapter, eventId: string, chosen: readonly string[]): Promise<void> {
  const links = await adapter.eventParticipants.list(eventId)
  const plan = planParticipants(
    links.map((l) => l.to_id),
    chosen,
  )
  for (const id of plan.remove) await adapter.eventParticipants.remove(eventId, id)
  for (const id of plan.add) await adapter.eventParticipants.add(eventId, id)
}
