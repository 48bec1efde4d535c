// The colour in which a tag is drawn on every page.

export const TAG_PALETTE = [
  '#3b82f6', '#22c55e', '#f59e0b', '#ef4444', '#a855f7', '#06b6d4',
  '#ec4899', '#84cc16', '#f97316', '#14b8a6', '#6366f1', '#f43f5e',
]

/** 32-bit FNV-1a over the UTF-16 code units of a text. */
export function fnv1a16(text: string): number {
  let hash = 0x811c9dc5
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i)
    hash = Math.imul(hash, 0x01000193) >>> 0
  }
  return hash >>> 0
}

export function tagColor(tag: { color?: string | null; id?: string | null; name?: string | null }): string {
  if (typeof tag.color === 'string' && tag.color !== '') return tag.color
  const seed = tag.id ? tag.id : tag.name ? tag.name : ''
  return TAG_PALETTE[fnv1a16(seed) % TAG_PALETTE.length]
}
