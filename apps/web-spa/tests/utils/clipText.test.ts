import { describe, expect, it } from 'vitest'
import { clipText, DISPLAY_CHARS } from '../../src/utils/clipText'

describe('clipText', () => {
  it.each([
    ['', 5, ''],
    ['abc', 5, 'abc'],
    ['abcde', 5, 'abcde'],
    ['abcdef', 5, 'abcde…'],
    ['张三李四王五', 5, '张三李四王…'],
    // A character outside the basic plane counts once and is never split.
    ['😀😀😀', 2, '😀😀…'],
    ['😀😀', 2, '😀😀'],
    ['ab😀', 2, 'ab…'],
    ['a'.repeat(DISPLAY_CHARS + 1), DISPLAY_CHARS, `${'a'.repeat(DISPLAY_CHARS)}…`],
  ])('%j cut to %i is %j', (text, max, want) => {
    expect(clipText(text, max)).toBe(want)
  })

  it('cuts a name of megabytes at the display bound by default', () => {
    expect(clipText('x'.repeat(20_000_000))).toBe(`${'x'.repeat(DISPLAY_CHARS)}…`)
  })
})
