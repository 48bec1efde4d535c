// Category presets of actions and type presets of events, and how any
// category text is shown.

export interface CategoryPreset {
  value: string
  icon: string
  color: string
}

export interface CategoryMeta {
  label: string
  icon: string
  color: string
}

export const ACTION_PRESETS: readonly CategoryPreset[] = [
  { value: '工作', icon: '💼', color: '#3b82f6' },
  { value: '生活', icon: '🏠', color: '#10b981' },
  { value: '社交', icon: '🍻', color: '#ec4899' },
  { value: '学习', icon: '📚', color: '#8b5cf6' },
  { value: '其他', icon: '📌', color: '#9ca3af' },
]

export const EVENT_PRESETS: readonly CategoryPreset[] = [
  { value: '会议', icon: '🤝', color: '#3b82f6' },
  { value: '会面', icon: '☕', color: '#10b981' },
  { value: '提醒', icon: '⏰', color: '#8b5cf6' },
  { value: '其他', icon: '📌', color: '#9ca3af' },
]

export const OTHER_COLOR = '#9ca3af'
export const OTHER_ICON = '⚪'

/** Label, icon and colour: a preset, "未分类" when empty, else the text itself with ⚪. */
export function categoryMeta(value: string | null | undefined, presets: readonly CategoryPreset[]): CategoryMeta {
  if (!value) return { label: '未分类', icon: OTHER_ICON, color: OTHER_COLOR }
  const preset = presets.find((p) => p.value === value)
  if (preset) return { label: preset.value, icon: preset.icon, color: preset.color }
  return { label: value, icon: OTHER_ICON, color: OTHER_COLOR }
}
