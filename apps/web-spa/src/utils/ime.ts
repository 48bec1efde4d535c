// Reading key presses the same way everywhere. Chinese input methods confirm
// a composition with Enter: that Enter must never submit a form or pick a row.

interface KeyLike {
  key: string
  code?: string
  keyCode?: number
  isComposing?: boolean
  nativeEvent?: { isComposing?: boolean }
}

/** True while the key press belongs to an input method composition. */
export function isImeComposing(e: KeyLike): boolean {
  return Boolean(e.isComposing || e.nativeEvent?.isComposing || e.keyCode === 229)
}

/** Enter that is not part of a composition. */
export function isPlainEnter(e: KeyLike): boolean {
  return e.key === 'Enter' && !isImeComposing(e)
}

/**
 * Tab, with or without Shift. The desktop web view reports Shift+Tab with
 * the key "Unidentified" and only the code "Tab", so both are read.
 */
export function isTabKey(e: KeyLike): boolean {
  return e.key === 'Tab' || (e.key === 'Unidentified' && e.code === 'Tab')
}
