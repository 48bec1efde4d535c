// The stack of reminder toasts at the lower right: at most three cards, a
// "+n 更多" pill for the rest.  Each card leaves 8 s after it first shows
// (a waiting item's time starts when its card shows), or at once with "✕".

import { useEffect, useRef, useState } from 'react'
import './ReminderToast.css'
import { clipText } from '../utils/clipText'
import { formatDateTimeText } from '../utils/dates'

export interface ReminderToastItem {
  id: string
  title: string
  body?: string
  trigger_at: string
}

export const MAX_VISIBLE_TOASTS = 3
export const TOAST_LIFETIME_MS = 8000
export const TOAST_LEAVE_MS = 300
/** The most characters of a title or a name a card shows; the rest is cut, what is shown breaks anywhere. */
export const TOAST_TEXT_CHARS = 80

export interface ReminderToastContainerProps {
  reminders: ReminderToastItem[]
  /** The user closed the card with "✕". */
  onDismiss: (id: string) => void
  /** The card left by itself after its time. */
  onExpire?: (id: string) => void
}

function zhDateTime(iso: string): string {
  return formatDateTimeText(iso)
}

function ReminderToast({
  item,
  onDismiss,
  onExpire,
}: {
  item: ReminderToastItem
  onDismiss: (id: string) => void
  onExpire: (id: string) => void
}) {
  const [leaving, setLeaving] = useState(false)
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  // What the card tells once it has slid out ("✕" or its time up); told at
  // once if the card goes away before the slide ends, so a close is never lost.
  const pending = useRef<(() => void) | undefined>(undefined)
  const gone = useRef(false)

  const leave = (then: (id: string) => void) => {
    if (gone.current) return
    gone.current = true
    setLeaving(true)
    pending.current = () => then(item.id)
    leaveTimer.current = setTimeout(() => {
      const tell = pending.current
      pending.current = undefined
      tell?.()
    }, TOAST_LEAVE_MS)
  }

  useEffect(() => {
    const life = setTimeout(() => leave(onExpire), TOAST_LIFETIME_MS)
    return () => {
      clearTimeout(life)
      clearTimeout(leaveTimer.current)
      const tell = pending.current
      pending.current = undefined
      tell?.()
    }
    // The card's own time starts once, when it first shows.
  }, [])

  return (
    <div className={`toast${leaving ? ' toast--leaving' : ''}`} role="status" aria-label={item.title}>
      <div className="toast__title">{clipText(item.title, TOAST_TEXT_CHARS)}</div>
      {item.body ? <div className="toast__body">{clipText(item.body, TOAST_TEXT_CHARS)}</div> : null}
      <div className="toast__time">{zhDateTime(item.trigger_at)}</div>
      <button type="button" className="toast__close" aria-label="关闭提醒" onClick={() => leave(onDismiss)}>
        ✕
      </button>
    </div>
  )
}

export function ReminderToastContainer({ reminders, onDismiss, onExpire = onDismiss }: ReminderToastContainerProps) {
  if (reminders.length === 0) return null
  const shown = reminders.slice(0, MAX_VISIBLE_TOASTS)
  const more = reminders.length - shown.length
  return (
    <div className="toast-stack">
      {shown.map((item) => (
        <ReminderToast key={item.id} item={item} onDismiss={onDismiss} onExpire={onExpire} />
      ))}
      {more > 0 && <div className="toast-stack__more">+{more} 更多</div>}
    </div>
  )
}

export default ReminderToastContainer
