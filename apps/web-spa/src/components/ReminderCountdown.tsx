// The small keep-in-touch badge shown next to a contact.

import type { CSSProperties } from 'react'
import { cadenceLabel, effectiveCadenceDays, nextReminderIn } from '../utils/keepInTouch'

export interface ReminderCountdownProps {
  lastInteractionAt: string | null | undefined
  importance: string | null | undefined
  cadenceDays?: number | null
  size?: 'sm' | 'md'
  /** The current time (tests and the Today page pass their own). */
  now?: Date | number
}

const GREY = { fg: '#94a3b8', bg: '#e2e8f0' }
const GREEN = { fg: '#15803d', bg: '#dcfce7' }
const RED = { fg: '#b91c1c', bg: '#fee2e2' }

/** The badge's text and colours, or null when nothing is shown. */
export function countdownView(
  lastInteractionAt: string | null | undefined,
  importance: string | null | undefined,
  cadenceDays: number | null | undefined,
  now: Date | number = Date.now(),
): { text: string; fg: string; bg: string; tooltip?: string } | null {
  const { days, hasCadence } = nextReminderIn(lastInteractionAt, importance, cadenceDays, now)
  if (!hasCadence) return null
  if (days === null) return { text: '记一笔互动后开始计时', ...GREY }
  if (days > 7) return null
  const tooltip = cadenceLabel(effectiveCadenceDays(importance, cadenceDays) as number)
  if (days >= 1) return { text: `${days} 天后提醒`, ...GREEN, tooltip }
  const overdue = -days
  let text: string
  if (overdue === 0) text = '今天该联系'
  else if (overdue < 30) text = `已逾期 ${overdue} 天`
  else text = `已逾期 ${Math.floor(overdue / 30 + 0.5)} 个月`
  return { text: `❄️ ${text}`, ...RED, tooltip }
}

export function ReminderCountdown({ lastInteractionAt, importance, cadenceDays, size = 'sm', now }: ReminderCountdownProps) {
  const view = countdownView(lastInteractionAt, importance, cadenceDays, now ?? Date.now())
  if (!view) return null
  const style: CSSProperties = {
    display: 'inline-flex',
    alignItems: 'center',
    borderRadius: 999,
    color: view.fg,
    background: view.bg,
    border: `1px solid ${view.fg}40`,
    whiteSpace: 'nowrap',
    flexShrink: 0,
    fontSize: size === 'md' ? 'var(--text-base)' : 'var(--text-sm)',
    padding: size === 'md' ? '2px 10px' : '1px 8px',
  }
  return (
    <span className="reminder-countdown" style={style} title={view.tooltip}>
      {view.text}
    </span>
  )
}

export default ReminderCountdown
