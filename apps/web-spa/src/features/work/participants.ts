// Event participants as links event → contact, kept in the order chosen.
// Each add makes the earliest link the event's main contact, so the links
// are made one after another, first chosen first.

import type { Event, TandrelAdapter } from '../../types'
import { isNotFoundError } from '../../utils/errors'

export interface Participant {
  id: string
  /** The nickname; "（已删除）" for a deleted contact, "?" when it cannot be read. */
  nickname: string
  /** The contact was deleted: shown without a link and never linked again. */
  deleted: boolean
}

export const DELETED_CONTACT_LABEL = '（已删除）'

/**
 * The participants the backend sent with the event (named in its one read),
 * or null when it sent none and they are to be read link by link.
 */
export function namedParticipants(e: Event): Participant[] | null {
  if (!e.participants) return null
  return e.participants.map((p) => ({
    id: p.contact_id,
    nickname: p.deleted ? DELETED_CONTACT_LABEL : (p.nickname ?? '?'),
    deleted: p.deleted,
  }))
}

/**
 * The event's participants in order, each with its contact's nickname; the
 * main contact alone when the event has no links (an older event).  For a
 * backend that does not name them with the event.
 */
export async function loadParticipants(
  adapter: TandrelAdapter,
  eventId: string,
  mainContactId: string | null,
): Promise<Participant[]> {
  const links = await adapter.eventParticipants.list(eventId)
  const ids = links.length > 0 ? links.map((l) => l.to_id) : mainContactId ? [mainContactId] : []
  const out: Participant[] = []
  for (const id of ids) {
    try {
      const c = await adapter.contacts.get(id)
      out.push({ id, nickname: c.nickname || c.name || '?', deleted: false })
    } catch (err) {
      if (isNotFoundError(err)) out.push({ id, nickname: DELETED_CONTACT_LABEL, deleted: true })
      else out.push({ id, nickname: '?', deleted: false })
    }
  }
  return out
}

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

/**
 * Reads the stored links and makes the calls, each after the one before has
 * answered.  Links to deleted contacts are left as they are: never removed
 * by a form that did not show them, never made again.
 */
export async function syncParticipants(
  adapter: TandrelAdapter,
  eventId: string,
  chosen: readonly string[],
  deleted: ReadonlySet<string> = new Set(),
): Promise<void> {
  const links = await adapter.eventParticipants.list(eventId)
  const plan = planParticipants(
    links.map((l) => l.to_id).filter((id) => !deleted.has(id)),
    chosen.filter((id) => !deleted.has(id)),
  )
  for (const id of plan.remove) await adapter.eventParticipants.remove(eventId, id)
  for (const id of plan.add) await adapter.eventParticipants.add(eventId, id)
}
