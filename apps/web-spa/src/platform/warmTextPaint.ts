// Painting once, almost invisibly and behind the page, a line of text in
// each of the sizes and weights the pages draw most: Chinese, digits, Latin
// and the frame's and presets' icons.  The first page that shows a size or
// weight otherwise pays for finding the fallback fonts (CJK, colour emoji)
// and rasterising their glyphs for it while the user waits; in the
// software-painted web view that is a large part of a page's first visit.

/** [font size in px, weight, the display family] of the text of lists, headers, badges and counters. */
export const PAGE_TEXT_STYLES: readonly [number, number, boolean][] = [
  [28, 700, true],
  [24, 700, false],
  [17, 700, true],
  [15, 600, false],
  [15, 400, false],
  [14, 400, false],
  [14, 500, false],
  [14, 600, false],
  [13, 400, false],
  [13, 600, false],
  [12, 400, false],
  [12, 500, false],
  [12, 600, false],
  [11, 500, false],
  [11, 600, false],
  [10, 600, false],
]

/**
 * Characters the pages show everywhere (headings, group names, counts and
 * dates), shuffled so that the sample never spells a phrase of a page.
 */
export const PAGE_TEXT_SAMPLE = '程归笔周待人今收中目联天完记多项签年箱办后更等系明标设行上已档日昨载期置成件进本个共下晚午过加前月 0123456789 ·:/-% AaBbCcMmWw'

/**
 * Paints the sample (with `icons` after the text) in every style of
 * PAGE_TEXT_STYLES, waits until it has been painted, then removes it.
 * Resolves once it is gone.
 */
export function warmTextPaint(icons = ''): Promise<void> {
  if (typeof document === 'undefined' || !document.body) return Promise.resolve()
  const box = document.createElement('div')
  box.className = 'text-warm'
  box.setAttribute('aria-hidden', 'true')
  for (const [size, weight, display] of PAGE_TEXT_STYLES) {
    const line = document.createElement('div')
    line.style.fontSize = `${size}px`
    line.style.fontWeight = String(weight)
    if (display) line.style.fontFamily = 'var(--font-display)'
    line.textContent = `${PAGE_TEXT_SAMPLE} ${icons}`
    box.appendChild(line)
  }
  return paintOnceThenRemove(box)
}

/**
 * Puts the element at the end of the body, waits until a frame holding it
 * has been painted, then removes it.  Resolves once it is gone.
 */
export function paintOnceThenRemove(el: Element): Promise<void> {
  document.body.appendChild(el)
  // The callback of the second frame runs once the first has been painted.
  return new Promise((resolve) =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        el.remove()
        resolve()
      }),
    ),
  )
}
