// The quick-capture shortcut.  Inside the desktop shell the backend grabs the
// system-wide key and sends "ctrl-k-pressed" for each press; the combo is not
// used there.  In a plain browser the combo is matched on the window's key
// presses before any other handler sees them.

import { useEffect, useRef } from 'react'
import { inDesktopShell } from '../lib/adapter'
import { BACKEND_EVENTS, useBackendEvent } from '../lib/adapter/events'
import { isImeComposing } from '../utils/ime'

/** Which road a shortcut press came by: the backend's event or a key press in the page. */
export type ShortcutRoad = 'event' | 'key'

export interface ParsedCombo {
  ctrl: boolean
  shift: boolean
  key: string
}

/** "ctrl+shift+k" → Ctrl (or ⌘) and Shift with "k"; "\\" → the bare key. */
export function parseCombo(combo: string): ParsedCombo {
  const lower = combo.toLowerCase()
  if (lower.startsWith('ctrl+shift+')) return { ctrl: true, shift: true, key: lower.slice('ctrl+shift+'.length) }
  if (lower.startsWith('ctrl+')) return { ctrl: true, shift: false, key: lower.slice('ctrl+'.length) }
  return { ctrl: false, shift: false, key: lower }
}

interface KeyPress {
  key: string
  ctrlKey: boolean
  metaKey: boolean
  altKey: boolean
  shiftKey: boolean
  target: EventTarget | null
  isComposing?: boolean
  keyCode?: number
}

/** Whether a key press goes to a text input, a text area, a selection list or an editable element. */
export function isTextTarget(target: EventTarget | null): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false
  if (target.isContentEditable) return true
  const tag = target.tagName
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true
  if (tag === 'INPUT') {
    const type = (target as HTMLInputElement).type
    return !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(type)
  }
  return target.closest('[contenteditable="true"], [contenteditable=""]') !== null
}

/** Whether a key press matches the combo in a plain browser. */
export function comboMatches(combo: ParsedCombo, e: KeyPress): boolean {
  if (isImeComposing(e)) return false
  if (e.key.toLowerCase() !== combo.key) return false
  if (combo.ctrl) {
    if (!(e.ctrlKey || e.metaKey)) return false
    if (combo.shift && !e.shiftKey) return false
    return true
  }
  // A bare key: never with Ctrl, ⌘ or Alt held, never while typing.
  if (e.ctrlKey || e.metaKey || e.altKey) return false
  return !isTextTarget(e.target)
}

/**
 * callback gets the road and, for the backend's event, its payload ("open"
 * when the window was brought forward: open the panel rather than toggle).
 */
export function useGlobalShortcut(combo: string, callback: (road: ShortcutRoad, payload?: unknown) => void): void {
  const callbackRef = useRef(callback)
  callbackRef.current = callback
  const shell = inDesktopShell()

  useBackendEvent<unknown>(BACKEND_EVENTS.globalShortcut, (payload) => callbackRef.current('event', payload), shell)

  useEffect(() => {
    if (shell) return
    const parsed = parseCombo(combo)
    const onKey = (e: KeyboardEvent) => {
      if (!comboMatches(parsed, e)) return
      e.preventDefault()
      e.stopPropagation()
      // Holding the key down repeats it; one press is one toggle.
      if (e.repeat) return
      callbackRef.current('key')
    }
    window.addEventListener('keydown', onKey, true)
    return () => window.removeEventListener('keydown', onKey, true)
  }, [combo, shell])
}
