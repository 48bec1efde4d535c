// The action list's rules: which group an action is in, filtering, order,
// counts, today's progress, what a drop or a tick sends, and the folded
// groups kept in local storage.

import { closestCenter, pointerWithin, type CollisionDetection } from '@dnd-kit/core'
import type { Action, UpdateActionInput } from '../../types'
import { STATUS_ORDER } from '../../components/StatusPicker'
import { parseInstant, startOfDay } from '../../utils/dates'
import { actionGroup } from '../../utils/actionStatus'

export const COLLAPSED_KEY = 'tandrel:actions:collapsed'

/** The group an action is shown in: cancelled and dropped count as done, unknown statuses as inbox. */
export function groupOf(status: string): string {
  return actionGroup(status)
}

export interface ActionFilter {
  /** "all" or a priority number. */
  priority: 'all' | number
  /** The debounced search text. */
  search: string
}

export function filterActions(actions: readonly Action[], f: ActionFilter): Action[] {
  const q = f.search.trim().toLowerCase()
  return actions.filter((a) => {
    if (f.priority !== 'all' && a.priority !== f.priority) return false
    if (q === '') return true
    return [a.title, a.category ?? '', a.contact_nickname ?? ''].join(' ').toLowerCase().includes(q)
  })
}

/** Higher priority first; then earlier due; due before no due; otherwise the backend's order. */
export function compareActions(a: Action, b: Action): number {
  if (a.priority !== b.priority) return b.priority - a.priority
  const da = parseInstant(a.due_at)
  const db = parseInstant(b.due_at)
  if (da && db) return da.getTime() - db.getTime()
  if (da) return -1
  if (db) return 1
  return 0
}

/** The four groups in list order, each sorted (stable, so ties keep the backend's order). */
export function groupActions(actions: readonly Action[]): Record<string, Action[]> {
  const out: Record<string, Action[]> = Object.fromEntries(STATUS_ORDER.map((s) => [s, [] as Action[]]))
  for (const a of actions) out[groupOf(a.status)].push(a)
  for (const s of STATUS_ORDER) out[s].sort(compareActions)
  return out
}

function isPastDue(a: Action, now: Date): boolean {
  const due = parseInstant(a.due_at)
  return due !== null && due.getTime() < now.getTime()
}

export interface ActionCounts {
  active: number
  done: number
  /** Inbox and open actions past due (waiting ones are not counted here). */
  overdue: number
  /** Per group: its actions that are not done and past due. */
  groupOverdue: Record<string, number>
  doneToday: number
  /** 0 to 100. */
  progress: number
}

export function countActions(groups: Record<string, Action[]>, now: Date): ActionCounts {
  const active = groups.inbox.length + groups.open.length + groups.waiting.length
  const done = groups.done.length
  const overdue = [...groups.inbox, ...groups.open].filter((a) => isPastDue(a, now)).length
  const groupOverdue: Record<string, number> = {}
  for (const s of STATUS_ORDER) groupOverdue[s] = groups[s].filter((a) => a.status !== 'done' && isPastDue(a, now)).length
  const midnight = startOfDay(now).getTime()
  const doneToday = groups.done.filter((a) => {
    const at = parseInstant(a.completed_at)
    return at !== null && at.getTime() >= midnight
  }).length
  const divisor = active + doneToday
  const progress = divisor === 0 ? 0 : Math.round((100 * doneToday) / divisor)
  return { active, done, overdue, groupOverdue, doneToday, progress }
}

/** What dropping an action on a group sends, or null when nothing is to change. */
export function dropUpdate(action: Action, target: unknown, nowIso: string): UpdateActionInput | null {
  if (typeof target !== 'string' || !STATUS_ORDER.includes(target)) return null
  if (action.status === target) return null
  return { id: action.id, status: target, completed_at: target === 'done' ? nowIso : null }
}

/**
 * The group a dragged action lands in.  Dragged with the pointer: the group
 * under the pointer, none when it is outside every group (the drop then
 * changes nothing).  Dragged with the keyboard, which moves from group to
 * group: the nearest one.
 */
export const statusGroupAt: CollisionDetection = (args) =>
  args.pointerCoordinates ? pointerWithin(args) : closestCenter(args)

/** The tick box: done goes back to open; anything else becomes done now. */
export function toggleUpdate(action: Action, nowIso: string): UpdateActionInput {
  return action.status === 'done'
    ? { id: action.id, status: 'open', completed_at: null }
    : { id: action.id, status: 'done', completed_at: nowIso }
}

/**
 * completed_at of the edit form: now when the status enters done, null when
 * it leaves done, undefined (not sent) otherwise.
 */
export function completedAtOnEdit(stored: string, next: string, nowIso: string): string | null | undefined {
  if (stored !== 'done' && next === 'done') return nowIso
  if (stored === 'done' && next !== 'done') return null
  return undefined
}

/** The folded groups from their stored JSON list; anything else is the empty set. */
export function parseCollapsed(raw: string | null): Set<string> {
  if (raw === null) return new Set()
  try {
    const v: unknown = JSON.parse(raw)
    if (!Array.isArray(v)) return new Set()
    return new Set(v.filter((x): x is string => typeof x === 'string'))
  } catch {
    return new Set()
  }
}

/** The navigation state a new action's form returns with, naming the action made. */
export function madeActionState(id: string): { madeAction: string } {
  return { madeAction: id }
}

/** The id of the action a form just made, from a navigation state; null for anything else. */
export function madeActionOf(state: unknown): string | null {
  const id = (state as { madeAction?: unknown } | null)?.madeAction
  return typeof id === 'string' && id !== '' && id.length <= 200 ? id : null
}
