import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { PAGE_TEXT_SAMPLE, PAGE_TEXT_STYLES, warmTextPaint } from '../../src/platform/warmTextPaint'

describe('warmTextPaint', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] })
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('paints the sample with the icons in every style, hidden from assistive technology, and removes it after a painted frame', async () => {
    let settled = false
    const done = warmTextPaint('📦✎').then(() => {
      settled = true
    })
    const box = document.querySelector('.text-warm')
    expect(box?.getAttribute('aria-hidden')).toBe('true')
    const lines = [...(box?.children ?? [])] as HTMLElement[]
    expect(lines.map((l) => [l.style.fontSize, l.style.fontWeight])).toEqual(PAGE_TEXT_STYLES.map(([size, weight]) => [`${size}px`, String(weight)]))
    expect(lines.every((l) => l.textContent === `${PAGE_TEXT_SAMPLE} 📦✎`)).toBe(true)
    await vi.advanceTimersToNextFrame()
    expect(settled).toBe(false)
    expect(document.querySelector('.text-warm')).not.toBeNull()
    await vi.advanceTimersToNextFrame()
    await done
    expect(document.querySelector('.text-warm')).toBeNull()
  })
})
