// Action priorities 0 to 3: labels, colours and the detail page's badge.

export interface PriorityMeta {
  value: number
  label: string
  color: string
  /** Background and text of the detail page's badge; null: no badge. */
  badge: { bg: string; fg: string } | null
}

const KNOWN: PriorityMeta[] = [
  { value: 0, label: '无', color: '#d1d5db', badge: null },
  { value: 1, label: '低', color: '#6b7280', badge: { bg: '#f3f4f6', fg: '#6b7280' } },
  { value: 2, label: '中', color: '#f59e0b', badge: { bg: '#fffbeb', fg: '#d97706' } },
  { value: 3, label: '高', color: '#ef4444', badge: { bg: '#fef2f2', fg: '#dc2626' } },
]

export const PRIORITY_VALUES: readonly number[] = KNOWN.map((p) => p.value)

/** Label and colours of a priority; any other number stands for itself. */
export function priorityMeta(priority: number | null | undefined): PriorityMeta {
  const known = KNOWN.find((p) => p.value === priority)
  if (known) return known
  return { value: priority ?? 0, label: String(priority ?? ''), color: '#9ca3af', badge: null }
}

export interface PriorityPickerProps {
  value: number
  onChange: (priority: number) => void
  id?: string
  'aria-label'?: string
}

/** "无", "低", "中", "高"; a stored priority outside them is offered too, so it is kept unless changed. */
export function PriorityPicker({ value, onChange, id, ...rest }: PriorityPickerProps) {
  const extra = PRIORITY_VALUES.includes(value) ? null : value
  return (
    <select
      className="input"
      id={id}
      aria-label={rest['aria-label']}
      value={String(value)}
      onChange={(e) => onChange(Number(e.target.value))}
    >
      {PRIORITY_VALUES.map((p) => (
        <option key={p} value={String(p)}>
          {priorityMeta(p).label}
        </option>
      ))}
      {extra !== null && <option value={String(extra)}>{String(extra)}</option>}
    </select>
  )
}
