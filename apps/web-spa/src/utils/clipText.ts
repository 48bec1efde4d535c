// Text from the data cut before it is laid out.  The backend bounds what is
// typed now, but rows from earlier versions, backups and other devices can
// hold a name of megabytes: laid out whole, one such name freezes every
// list that shows it.

import { cutCodePoints } from './recordLabels'

/** The most characters of a name or title a page lays out. */
export const DISPLAY_CHARS = 200

/**
 * The text cut to at most `max` characters (code points: a character
 * outside the basic plane is never split), with "…" when something was cut.
 */
export function clipText(text: string, max = DISPLAY_CHARS): string {
  // Each code point takes one or two UTF-16 units: a text this short is whole.
  if (text.length <= max) return text
  const cut = cutCodePoints(text, max)
  return cut.length === text.length ? text : `${cut}…`
}
