import { render } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { FLOATING_ASIDE_CLASS, liesBeneath, useFloatingAside, type Box } from '../../src/hooks/useFloatingAside'

// ⚡ resting 20 px from the right and 92 px from the bottom of a 800 x 700 window.
const fab: Box = { left: 736, top: 564, right: 780, bottom: 608 }
const search: Box = { left: 736, top: 508, right: 780, bottom: 552 }
const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom })

describe('liesBeneath', () => {
  it.each([
    ['nothing focused', null, [fab], false],
    ['a field left of the button column', box(18, 560, 724, 600), [fab], false],
    ['a field reaching under ⚡', box(18, 560, 750, 600), [fab], true],
    ['a button just above ⚡, within the focus ring', box(700, 520, 760, 562), [fab], true],
    ['a button above ⚡ but under 🔍', box(740, 520, 770, 540), [fab, search], true],
    ['a row wholly below ⚡', box(600, 620, 790, 660), [fab], false],
    ['a focused element with no box (hidden)', box(740, 570, 740, 570), [fab], false],
    ['a hidden button meets nothing', box(700, 500, 790, 620), [box(0, 0, 0, 0)], false],
    ['no buttons shown', box(700, 500, 790, 620), [], false],
  ])('%s', (_what, focused, buttons, expected) => {
    expect(liesBeneath(focused, buttons)).toBe(expected)
  })
})

function Frame() {
  useFloatingAside()
  return null
}

describe('useFloatingAside', () => {
  it('leaves the buttons where they rest when nothing lies beneath, and clears its mark when the frame goes', async () => {
    document.documentElement.classList.add(FLOATING_ASIDE_CLASS)
    const { unmount } = render(<Frame />)
    await new Promise((r) => requestAnimationFrame(() => r(null)))
    expect(document.documentElement.classList.contains(FLOATING_ASIDE_CLASS)).toBe(false)
    document.documentElement.classList.add(FLOATING_ASIDE_CLASS)
    unmount()
    expect(document.documentElement.classList.contains(FLOATING_ASIDE_CLASS)).toBe(false)
  })
})
