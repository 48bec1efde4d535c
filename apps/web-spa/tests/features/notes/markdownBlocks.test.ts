import { describe, expect, it } from 'vitest'
import { renderMarkdown, renderMarkdownBatch } from '../../../src/features/notes/markdown'
import { patchBlocks, splitMarkdownBlocks, type ShownBlock } from '../../../src/features/notes/markdownBlocks'

// Texts whose blocks must render alone exactly as inside the whole text.
const TEXTS: [string, string][] = [
  ['headings and paragraphs', '# 标题\n\n第一段\n续行\n\n## 二级 ##\n\n第二段 **粗** [链接](https://a.b)\n'],
  ['a loose list with blank lines between items', '- 一\n\n- 二\n\n  二的续段\n\n* 三\n\n段落'],
  ['an ordered list broken by a paragraph', '1. 一\n2. 二\n\n中间\n\n3. 三\n4) 四\n\n2024年的事'],
  ['a fence holding blank lines and heading-like lines', 'x\n\n```js\nconst a = 1\n\n# 不是标题\n\nb\n```\n\n后文'],
  ['a tilde fence with a shorter backtick fence inside', '~~~~\n```\n\ninside\n~~~\n\nstill inside\n~~~~\n\n外面'],
  ['an unclosed fence runs to the end', '开头\n\n```\n代码\n\n# 仍是代码\n\n末尾'],
  ['a backtick line with a backtick in its info is no fence', '``` a`b\n\n# 真标题\n\n段'],
  ['an indented code block with a blank line', '段\n\n    code 1\n\n    code 2\n\n段二'],
  ['block quotes on both sides of a blank line', '> 引用一\n> 续\n\n> 引用二\n\n正文'],
  ['a table, a task list and a thematic break', '| a | b |\n|:-|-:|\n| 1 | 2 |\n\n- [ ] 待办\n- [x] 完成\n\n---\n\n尾'],
  ['entity links, marks and raw HTML shown as text', '[[contact:老王]] ==高亮==\n\n<script>alert(1)</script>\n\nhttps://example.com'],
  ['a reference definition used far away', '[示例][ref]\n\n段\n\n[ref]: https://example.com\n'],
  ['a fence indented inside a list item, then a later fence', '- a\n\n  ```\n  x\n\nfoo\n\n```\ncode\n\nmore\n```\n\n# 后'],
  ['blank lines of spaces and a text without a final line break', '甲\n   \n乙\n\t\n丙'],
  ['only blank lines', '\n\n\n'],
  ['raw markup copying the batch separator stays text', '<hr class="md-block-separator">\n\n---\n\n后 <hr class="md-block-separator">'],
]

describe('splitMarkdownBlocks', () => {
  it.each(TEXTS)('%s: the blocks give the text back and render as the whole does', (_, text) => {
    const blocks = splitMarkdownBlocks(text)
    expect(blocks.join('')).toBe(text)
    const alone = blocks.map((b) => renderMarkdown(b))
    expect(alone.join('')).toBe(renderMarkdown(text))
    expect(renderMarkdownBatch(blocks)).toEqual(alone)
  })

  it.each([
    ['', []],
    ['# a\n\npara\n\nnext\n\nend', ['# a\n\n', 'para\n\n', 'next\n\n', 'end']],
    // A list item after a blank line may continue a list: no cut before it.
    ['p\n\n- x\n\n- y\n\n1. z\n\nend', ['p\n\n- x\n\n- y\n\n1. z\n\n', 'end']],
    ['a\nb\n\n  c\n\nd', ['a\nb\n\n  c\n\n', 'd']],
    ['```\n\nx\n```\n\ny', ['```\n\nx\n```\n\n', 'y']],
    ['[r]: /u\n\na\n\nb', ['[r]: /u\n\na\n\nb']],
    ['a\n\n  ```\nb\n\nc', ['a\n\n  ```\nb\n\nc']],
    ['a\n\nb\n\n  ```\nc\n\nd', ['a\n\n', 'b\n\n  ```\nc\n\nd']],
  ])('cuts %j into %j', (text, blocks) => expect(splitMarkdownBlocks(text)).toEqual(blocks))
})

describe('patchBlocks', () => {
  const html = (s: string) => `<p>${s.trim()}</p>`
  const show = (host: HTMLElement, shown: ShownBlock[], sources: string[]) => patchBlocks(host, shown, sources, (ss) => ss.map(html))

  it.each([
    ['one block edited in the middle', ['a', 'b', 'c'], ['a', 'B', 'c'], [0, 2]],
    ['a block added at the start', ['a', 'b'], ['z', 'a', 'b'], [0, 1]],
    ['a block added at the end', ['a', 'b'], ['a', 'b', 'z'], [0, 1]],
    ['a block split in two', ['a', 'bc', 'd'], ['a', 'b', 'c', 'd'], [0, 2]],
    ['two blocks merged', ['a', 'b', 'c', 'd'], ['a', 'bc', 'd'], [0, 3]],
    ['the last block removed', ['a', 'b', 'c'], ['a', 'b'], [0, 1]],
    ['everything replaced', ['a', 'b'], ['x'], []],
    ['a repeated block removed', ['a', 'b', 'a'], ['a', 'a'], [0, 2]],
  ])('%s: shows the new blocks in order and keeps the untouched nodes', (_, before, after, keptIdx) => {
    const host = document.createElement('div')
    const first = show(host, [], before)
    expect(host.innerHTML).toBe(before.map(html).join(''))
    const keptNodes = keptIdx.map((i) => first[i].nodes[0])
    const second = show(host, first, after)
    expect(host.innerHTML).toBe(after.map(html).join(''))
    expect(second.map((b) => b.source)).toEqual(after)
    for (const n of keptNodes) expect(host.contains(n)).toBe(true)
    // Each block's nodes are the host's children in order.
    expect(second.flatMap((b) => b.nodes)).toEqual([...host.childNodes])
  })

  it('places new blocks before a kept block that follows empty ones', () => {
    const host = document.createElement('div')
    const render = (ss: string[]) => ss.map((s) => (s === '' ? '' : `<p>${s}</p>`))
    const first = patchBlocks(host, [], ['a', '', 'c'], render)
    patchBlocks(host, first, ['x', '', 'c'], render)
    expect(host.innerHTML).toBe('<p>x</p><p>c</p>')
  })
})
