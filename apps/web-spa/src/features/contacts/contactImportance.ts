// A contact's importance: the three values with their labels, icons and
// colours.  Stored rows may carry other texts (old databases wrote "normal").

export type ImportanceValue = 'high' | 'medium' | 'low'

export const DEFAULT_IMPORTANCE: ImportanceValue = 'low'

export interface ImportanceOption {
  value: ImportanceValue
  label: string
  icon: string
  color: string
}

export const IMPORTANCE_OPTIONS: readonly ImportanceOption[] = [
  { value: 'high', label: '高', icon: '🔴', color: '#ef4444' },
  { value: 'medium', label: '中', icon: '🟡', color: '#f59e0b' },
  { value: 'low', label: '低', icon: '⚪', color: '#9ca3af' },
]

export const IMPORTANCE_VALUES: readonly ImportanceValue[] = IMPORTANCE_OPTIONS.map((o) => o.value)

export const IMPORTANCE_LABEL: Record<ImportanceValue, string> = Object.fromEntries(
  IMPORTANCE_OPTIONS.map((o) => [o.value, o.label]),
) as Record<ImportanceValue, string>

export const IMPORTANCE_DOT: Record<ImportanceValue, string> = Object.fromEntries(
  IMPORTANCE_OPTIONS.map((o) => [o.value, o.color]),
) as Record<ImportanceValue, string>

const UNKNOWN_COLOR = '#9ca3af'

export function isImportance(v: unknown): v is ImportanceValue {
  return v === 'high' || v === 'medium' || v === 'low'
}

/** A valid value itself; the old "normal" is "medium"; anything else "low". */
export function normalizeImportance(v: unknown): ImportanceValue {
  if (isImportance(v)) return v
  if (v === 'normal') return 'medium'
  return DEFAULT_IMPORTANCE
}

export interface ImportanceMeta {
  label: string
  color: string
  icon: string
}

/** Label, colour and icon; an unknown text shows itself in grey with "·". */
export function importanceMeta(v: string | null | undefined): ImportanceMeta {
  const option = IMPORTANCE_OPTIONS.find((o) => o.value === v)
  if (option) return { label: option.label, color: option.color, icon: option.icon }
  return { label: v ?? '', color: UNKNOWN_COLOR, icon: '·' }
}
