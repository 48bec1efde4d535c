import { describe, expect, it } from 'vitest'
import { cutText, cutWords, previewCut } from '../../../src/features/notes/largeText'

describe('cutText', () => {
  it.each([
    // text, lines, chars → shown, cut, by lines
    ['a\nb\nc', 5, 100, 'a\nb\nc', false, true],
    ['a\nb\nc', 2, 100, 'a\nb\n', true, true],
    ['aa\nbb\ncc', 9, 7, 'aa\nbb\n', true, true],
    ['aa\nbb\ncc', 9, 8, 'aa\nbb\ncc', false, true],
    ['abcdef\nx', 9, 4, 'abcd', true, false],
    // never half a surrogate pair
    ['ab😀c', 9, 3, 'ab', true, false],
    ['', 3, 3, '', false, true],
  ])('%j in %i lines and %i characters', (text, lines, chars, shown, cut, byLines) => {
    const c = cutText(text, lines, chars)
    expect(c).toMatchObject({ shown, cut, byLines })
  })

  it('shows the first lines of a long list and says how many', () => {
    const list = Array.from({ length: 75_000 }, (_, i) => `- 第 ${i} 项`).join('\n')
    const c = previewCut(list)
    expect(c.cut).toBe(true)
    expect(c.shown.split('\n').length - 1).toBe(3_000)
    expect(cutWords(c, '预览', list.length)).toBe('预览只显示前 3,000 行（全文 75,000 行）')
    expect(cutWords(previewCut('长'.repeat(1_000_000)), '预览', 1_000_000)).toBe('预览只显示前 150,000 个字符（全文 1,000,000 个字符）')
  })
})
