// The Latin families ship with the page (WOFF2 only), so it looks right
// offline; Chinese text uses the system's Noto CJK fonts through the stacks
// of the stylesheet.

import manrope400 from '@fontsource/manrope/files/manrope-latin-400-normal.woff2?url'
import manrope500 from '@fontsource/manrope/files/manrope-latin-500-normal.woff2?url'
import manrope600 from '@fontsource/manrope/files/manrope-latin-600-normal.woff2?url'
import manrope700 from '@fontsource/manrope/files/manrope-latin-700-normal.woff2?url'
import jakarta600 from '@fontsource/plus-jakarta-sans/files/plus-jakarta-sans-latin-600-normal.woff2?url'
import jakarta700 from '@fontsource/plus-jakarta-sans/files/plus-jakarta-sans-latin-700-normal.woff2?url'
import jakarta800 from '@fontsource/plus-jakarta-sans/files/plus-jakarta-sans-latin-800-normal.woff2?url'
import mono400 from '@fontsource/jetbrains-mono/files/jetbrains-mono-latin-400-normal.woff2?url'
import mono600 from '@fontsource/jetbrains-mono/files/jetbrains-mono-latin-600-normal.woff2?url'

const LATIN = 'U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, U+0329, U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD'

const faces: [string, string, string][] = [
  ['Manrope', manrope400, '400'],
  ['Manrope', manrope500, '500'],
  ['Manrope', manrope600, '600'],
  ['Manrope', manrope700, '700'],
  ['Plus Jakarta Sans', jakarta600, '600'],
  ['Plus Jakarta Sans', jakarta700, '700'],
  ['Plus Jakarta Sans', jakarta800, '800'],
  ['JetBrains Mono', mono400, '400'],
  ['JetBrains Mono', mono600, '600'],
]

export function registerFonts(): void {
  if (typeof FontFace === 'undefined' || !document.fonts) return
  for (const [family, url, weight] of faces) {
    const face = new FontFace(family, `url(${url}) format("woff2")`, { weight, style: 'normal', display: 'swap', unicodeRange: LATIN })
    document.fonts.add(face)
  }
}

registerFonts()
