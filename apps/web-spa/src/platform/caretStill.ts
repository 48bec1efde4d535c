// The text caret at rest.  The shell lets the caret blink while the user
// types or clicks, and once the desktop's blink timeout (10 s) has passed
// without either it makes the caret stand still: the web view then keeps
// the caret in the phase it was in, shown or hidden, until the caret is
// drawn anew.  On the shell's "caret-still" event the focused text field
// loses and takes back the focus at once, which draws its caret anew,
// shown; nothing of the page sees that: the focus events are held back,
// the selection and the scroll stay, and a composition of the input method
// in progress is never touched.

import { getBridge, type Unlisten } from './bridge'

export const CARET_STILL_EVENT = 'caret-still'

/** Input types that show a text caret. */
const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number'])

/** The events the focus round trip would send, held back from the page. */
const ROUND_TRIP_EVENTS = ['blur', 'focusout', 'focus', 'focusin', 'change'] as const

type TextField = HTMLInputElement | HTMLTextAreaElement

/** The element when it shows a caret the user can type at. */
export function caretField(el: Element | null): TextField | null {
  if (el instanceof HTMLTextAreaElement) return el.readOnly || el.disabled ? null : el
  if (el instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(el.type)) return el.readOnly || el.disabled ? null : el
  return null
}

/**
 * Draws the focused text field's caret anew, shown: the field loses and
 * takes back the focus in one step, with its selection and scroll as they
 * were.  Nothing while `composing`, when the window does not have the
 * focus (no caret shows there) or when no text field has it.  True when
 * the caret was drawn anew.
 */
export function redrawCaret(doc: Document, composing: boolean): boolean {
  const field = caretField(doc.activeElement)
  const win = doc.defaultView
  if (composing || !field || !win || !doc.hasFocus()) return false
  const hold = (e: Event) => {
    if (e.target === field) e.stopImmediatePropagation()
  }
  for (const type of ROUND_TRIP_EVENTS) win.addEventListener(type, hold, true)
  const { selectionStart: start, selectionEnd: end, selectionDirection: direction, scrollLeft, scrollTop } = field
  try {
    field.blur()
    field.focus({ preventScroll: true })
    if (start !== null && end !== null) field.setSelectionRange(start, end, direction ?? undefined)
    field.scrollLeft = scrollLeft
    field.scrollTop = scrollTop
  } finally {
    for (const type of ROUND_TRIP_EVENTS) win.removeEventListener(type, hold, true)
  }
  return doc.activeElement === field
}

/**
 * Inside the desktop shell: draws the focused field's caret anew at each
 * "caret-still" event, unless the input method is composing.  Resolves
 * with the function that stops it; outside the shell, with one that does
 * nothing.
 */
export async function redrawCaretWhenStill(doc: Document = document): Promise<Unlisten> {
  const bridge = getBridge()
  if (!bridge) return () => undefined
  let composing = false
  const start = () => {
    composing = true
  }
  const end = () => {
    composing = false
  }
  doc.addEventListener('compositionstart', start, true)
  doc.addEventListener('compositionend', end, true)
  const unlisten = await bridge.listen(CARET_STILL_EVENT, () => void redrawCaret(doc, composing))
  return () => {
    unlisten()
    doc.removeEventListener('compositionstart', start, true)
    doc.removeEventListener('compositionend', end, true)
  }
}
