// Keyboard focus of an open dialog, palette or panel: Tab and Shift+Tab
// cycle inside it, Escape closes it, and on closing the focus goes back to
// where it was before it opened.

import { useEffect, useRef, useState, type RefObject } from 'react'
import { isTabKey } from '../utils/ime'

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]'

const OWNED_OUTSIDE = '.searchable-picker__dropdown, .popover'

/** The elements inside a container that Tab reaches, in order. */
export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest('[hidden], [inert]'))
}

/**
 * While the calling dialog is shown: takes the focus when it opens (the
 * dialog itself when it can hold it, else its first control; a field inside
 * that focused itself keeps it), keeps Tab inside `ref`, closes on Escape
 * (when `onEscape` is given; an Escape that a field inside already handled
 * is left alone) and gives the focus back on closing.
 */
export function useDialogFocus(ref: RefObject<HTMLElement | null>, onEscape?: () => void) {
  const escape = useRef(onEscape)
  escape.current = onEscape
  // Read while the dialog first renders: by the time effects run, a field
  // inside with autoFocus already holds the focus.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null))
  useEffect(() => {
    const box = ref.current
    if (!box || box.contains(document.activeElement)) return
    const target = box.hasAttribute('tabindex') ? box : focusableIn(box)[0]
    target?.focus({ preventScroll: true })
  }, [ref])
  useEffect(() => {
    const shown = ref.current
    const onKey = (e: KeyboardEvent) => {
      const box = ref.current
      if (!box) return
      if (e.key === 'Escape' && escape.current && !e.defaultPrevented) {
        // The innermost open dialog answers: one that holds the focus, or the
        // last one opened when the focus is outside every dialog.
        const active = document.activeElement
        if (active && !box.contains(active) && active !== document.body && active.closest('[role="dialog"]')) return
        e.preventDefault()
        escape.current()
        return
      }
      if (!isTabKey(e)) return
      // A picker's list opened from the dialog lives outside it (at the end of
      // the page) but belongs to it: Tab moves there as usual.
      if (document.activeElement?.closest(OWNED_OUTSIDE)) return
      const items = focusableIn(box)
      if (items.length === 0) {
        e.preventDefault()
        box.focus()
        return
      }
      const first = items[0]
      const last = items[items.length - 1]
      const active = document.activeElement
      if (!box.contains(active)) {
        e.preventDefault()
        ;(e.shiftKey ? last : first).focus()
      } else if (e.shiftKey && active === first) {
        e.preventDefault()
        last.focus()
      } else if (!e.shiftKey && active === last) {
        e.preventDefault()
        first.focus()
      }
    }
    document.addEventListener('keydown', onKey)
    return () => {
      document.removeEventListener('keydown', onKey)
      // Back to the opener, unless the focus has already moved on to
      // something outside the dialog (a page the dialog opened).
      const now = document.activeElement
      const lost = now === null || now === document.body || !now.isConnected || (shown !== null && shown.contains(now))
      if (opener && opener.isConnected && lost) opener.focus({ preventScroll: true })
    }
  }, [ref, opener])
}

/**
 * Props for a dialog's backdrop: a click on it closes the dialog only when
 * the press began on the backdrop too, so a drag that starts inside the
 * dialog and ends outside it (moving a picture, selecting text) never does.
 */
export function useBackdropClose(onClose: () => void, enabled = true) {
  const pressed = useRef(false)
  return {
    onPointerDown: (e: { target: EventTarget; currentTarget: EventTarget }) => {
      pressed.current = e.target === e.currentTarget
    },
    onClick: (e: { target: EventTarget; currentTarget: EventTarget }) => {
      const began = pressed.current
      pressed.current = false
      if (enabled && began && e.target === e.currentTarget) onClose()
    },
  }
}
