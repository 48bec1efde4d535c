// The floating ⚡ and 🔍 buttons keep a column of their own beside the page
// (see the frame's stylesheet), so nothing of a page lies beneath them at
// rest.  What can still come beneath is a focused element of a layer that
// does not keep to that column (a dialog in a narrow window, a menu opened
// near the corner): while it has the focus the buttons slide aside, and they
// come back when the focus moves elsewhere.

import { useEffect } from 'react'

/** The floating buttons of the frame. */
export const FLOATING_SELECTOR = '.quick-fab, .bottom-nav__search'
/** Set on the document element while the buttons stand aside. */
export const FLOATING_ASIDE_CLASS = 'floating-aside'

export interface Box {
  left: number
  top: number
  right: number
  bottom: number
}

/** Room kept around a button: a focus ring drawn 2 px outside an element still counts. */
const MARGIN = 4

/**
 * True when the focused element's box meets any button's resting box (with
 * the margin).  Empty boxes (a hidden element or button) meet nothing.
 */
export function liesBeneath(focused: Box | null, buttons: Box[]): boolean {
  if (!focused || focused.right <= focused.left || focused.bottom <= focused.top) return false
  return buttons.some(
    (b) =>
      b.right > b.left &&
      b.bottom > b.top &&
      focused.left < b.right + MARGIN &&
      b.left - MARGIN < focused.right &&
      focused.top < b.bottom + MARGIN &&
      b.top - MARGIN < focused.bottom,
  )
}

/**
 * A button's box where it rests: its layout box, which the slide aside (a
 * transform) does not move.  A fixed button's offsets count from the window.
 */
function restingBox(el: HTMLElement): Box | null {
  const style = getComputedStyle(el)
  if (style.display === 'none' || style.visibility === 'hidden') return null
  return { left: el.offsetLeft, top: el.offsetTop, right: el.offsetLeft + el.offsetWidth, bottom: el.offsetTop + el.offsetHeight }
}

function focusedBox(): Box | null {
  const el = document.activeElement
  if (!el || el === document.body || el === document.documentElement) return null
  if (el instanceof HTMLElement && el.matches(FLOATING_SELECTOR)) return null
  return el.getBoundingClientRect()
}

/** Keeps the buttons aside while the focused element lies beneath one of them. */
export function useFloatingAside() {
  useEffect(() => {
    let frame = 0
    const update = () => {
      frame = 0
      // With nothing focused (the usual case while scrolling) no layout is read.
      const focused = focusedBox()
      const buttons = focused
        ? [...document.querySelectorAll<HTMLElement>(FLOATING_SELECTOR)].map(restingBox).filter((b): b is Box => b !== null)
        : []
      document.documentElement.classList.toggle(FLOATING_ASIDE_CLASS, liesBeneath(focused, buttons))
    }
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(update)
    }
    window.addEventListener('focusin', schedule)
    window.addEventListener('focusout', schedule)
    window.addEventListener('resize', schedule)
    // Scrolling moves the focused element under or away from a button.
    window.addEventListener('scroll', schedule, { capture: true, passive: true })
    schedule()
    return () => {
      if (frame) cancelAnimationFrame(frame)
      window.removeEventListener('focusin', schedule)
      window.removeEventListener('focusout', schedule)
      window.removeEventListener('resize', schedule)
      window.removeEventListener('scroll', schedule, { capture: true })
      document.documentElement.classList.remove(FLOATING_ASIDE_CLASS)
    }
  }, [])
}
