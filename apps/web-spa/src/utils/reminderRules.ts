// Pure rules of what the frame shows of reminders and sync: reminder toast
// titles, notification bodies, the reminder sound and the sync-conflict
// alert text.

import { clipText } from './clipText'
import { formatDateTime } from './dates'
import type { Reminder, Setting, SyncConflict } from '../types'

/** A stored time as a Date, or null for a missing or unreadable one. */
export function localDate(iso: string | null | undefined): Date | null {
  if (typeof iso !== 'string' || iso === '') return null
  const d = new Date(iso)
  return Number.isNaN(d.getTime()) ? null : d
}

/** A reminder toast's title: the event it belongs to by name, else a word for the reminder's kind. */
export function toastTitle(kind: string | null | undefined, eventTitle?: unknown): string {
  if (typeof eventTitle === 'string' && eventTitle !== '') return eventTitle
  if (kind === 'event') return '日程提醒'
  if (kind === 'action') return '待办提醒'
  return '提醒'
}

/** The body of a browser notification for a due reminder. */
export function notificationBody(reminder: Pick<Reminder, 'kind' | 'trigger_at'> | { kind?: string; trigger_at: string }): string {
  const kind = reminder.kind as string | undefined
  const prefix = kind === 'event' ? '日程提醒 · ' : kind === 'action' ? '待办提醒 · ' : '提醒 · '
  const d = localDate(reminder.trigger_at)
  return prefix + (d ? formatDateTime(d) : reminder.trigger_at)
}

export type ReminderSound = 'default' | 'chime' | 'bell' | 'silent'
const SOUNDS: ReminderSound[] = ['default', 'chime', 'bell', 'silent']

/** The sound the "reminder_sound" setting selects; anything else is "default". */
export function reminderSound(settings: Pick<Setting, 'key' | 'value'>[] | null | undefined): ReminderSound {
  const value = (settings ?? []).find((s) => s.key === 'reminder_sound')?.value
  return SOUNDS.includes(value as ReminderSound) ? (value as ReminderSound) : 'default'
}

export const CONFLICT_ALERT_LINES = 20
/** The most characters of a conflict's kind, row id or reason shown or logged. */
export const CONFLICT_TEXT_CHARS = 120

/** The console line logged for one sync conflict, each text cut short. */
export function conflictLogLine(c: SyncConflict): string {
  const t = (s: string) => clipText(String(s ?? ''), CONFLICT_TEXT_CHARS)
  return `[tandrel:sync-conflicts] kind=${t(c.kind)} row_id=${t(c.row_id)} reason=${t(c.reason)}`
}

/**
 * The blocking alert for refused sync rows: at most 20 lines of cut texts,
 * then a count of the rest (those not listed by the backend included).
 */
export function conflictAlertText(conflicts: SyncConflict[]): string {
  const t = (s: string) => clipText(String(s ?? ''), CONFLICT_TEXT_CHARS)
  const listed = conflicts.filter((c) => !c.unlisted)
  const unlisted = conflicts.reduce((n, c) => n + (typeof c.unlisted === 'number' && c.unlisted > 0 ? c.unlisted : 0), 0)
  const lines = listed.slice(0, CONFLICT_ALERT_LINES).map((c) => `${t(c.kind)}:${t(c.row_id)} — ${t(c.reason)}`)
  const rest = Math.max(0, listed.length - CONFLICT_ALERT_LINES) + unlisted
  if (rest > 0) lines.push(`…另有 ${rest} 条冲突（详见控制台）`)
  return `同步冲突：\n${lines.join('\n')}`
}
