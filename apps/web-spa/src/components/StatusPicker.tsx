// The action statuses: their labels, icons and colours, the order of the
// list's groups, and the form's status choice.

export interface StatusMeta {
  value: string
  label: string
  icon: string
  color: string
}

const KNOWN: StatusMeta[] = [
  { value: 'inbox', label: '收件箱', icon: '📥', color: '#6b7280' },
  { value: 'open', label: '进行中', icon: '🔨', color: '#3b82f6' },
  { value: 'waiting', label: '等待中', icon: '⏳', color: '#f59e0b' },
  { value: 'done', label: '已完成', icon: '✅', color: '#10b981' },
]

// Statuses the board files under done without offering them in the form.
const FILED_AS_DONE: StatusMeta[] = [
  { value: 'cancelled', label: '已取消', icon: '✖️', color: '#9ca3af' },
  { value: 'dropped', label: '已放弃', icon: '✖️', color: '#9ca3af' },
]

/** The four statuses in the order of the list's groups. */
export const STATUS_ORDER: readonly string[] = KNOWN.map((s) => s.value)

/** Label, icon and colour of a status; any other text stands for itself. */
export function statusMeta(status: string | null | undefined): StatusMeta {
  const known = KNOWN.find((s) => s.value === status) ?? FILED_AS_DONE.find((s) => s.value === status)
  if (known) return known
  const text = status ?? ''
  return { value: text, label: text, icon: '·', color: '#9ca3af' }
}

/** A status as the detail page and the forms write it: "📥 收件箱", or the text itself. */
export function statusText(status: string | null | undefined): string {
  const meta = statusMeta(status)
  return meta.icon === '·' ? meta.label : `${meta.icon} ${meta.label}`
}

export interface StatusPickerProps {
  value: string
  onChange: (status: string) => void
  id?: string
  'aria-label'?: string
}

/** The four statuses; a stored status outside them is offered too, so it is kept unless changed. */
export function StatusPicker({ value, onChange, id, ...rest }: StatusPickerProps) {
  const extra = STATUS_ORDER.includes(value) ? null : value
  return (
    <select className="input" id={id} aria-label={rest['aria-label']} value={value} onChange={(e) => onChange(e.target.value)}>
      {STATUS_ORDER.map((s) => (
        <option key={s} value={s}>
          {statusText(s)}
        </option>
      ))}
      {extra !== null && <option value={extra}>{statusText(extra)}</option>}
    </select>
  )
}
