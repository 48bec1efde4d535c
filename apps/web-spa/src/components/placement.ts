// Where floating panels go, as pure functions of the rectangles involved.

export interface Rect {
  top: number
  bottom: number
  left: number
  right: number
  width: number
}

export type PopoverAlign = 'bottom-start' | 'bottom-end' | 'top-start' | 'top-end'

export const POPOVER_EDGE = 6
export const POPOVER_GAP = 4

/** Top-left corner of a popover of the given size hanging from an anchor. */
export function placePopover(
  anchor: Rect,
  size: { width: number; height: number },
  align: PopoverAlign,
  viewport: { width: number; height: number },
): { top: number; left: number } {
  const fitsBelow = anchor.bottom + POPOVER_GAP + size.height < viewport.height - POPOVER_EDGE
  const fitsAbove = anchor.top - POPOVER_GAP - size.height > POPOVER_EDGE
  const upwards = align.startsWith('top') || (!fitsBelow && fitsAbove)
  const top = upwards ? anchor.top - POPOVER_GAP - size.height : anchor.bottom + POPOVER_GAP
  const rawLeft = align.endsWith('end') ? anchor.right - size.width : anchor.left
  const left = Math.min(Math.max(rawLeft, POPOVER_EDGE), viewport.width - size.width - POPOVER_EDGE)
  return { top, left: Math.max(left, POPOVER_EDGE) }
}

export const DROPDOWN_MAX_HEIGHT = 320

/** The drop-down of a searchable picker: below its field, or above it near the window's bottom. */
export function placeDropdown(field: Rect, viewportHeight: number): { top: number; left: number; width: number } {
  let top = field.bottom + POPOVER_GAP
  if (top + DROPDOWN_MAX_HEIGHT > viewportHeight) {
    top = Math.max(0, field.top - DROPDOWN_MAX_HEIGHT - POPOVER_GAP)
  }
  return { top, left: field.left, width: field.width }
}
