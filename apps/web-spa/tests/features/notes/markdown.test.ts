import { describe, expect, it } from 'vitest'
import { renderMarkdown, wikilinkRoute } from '../../../src/features/notes/markdown'
import { parseTocHeadings, slugifyHeading } from '../../../src/features/notes/markdownToc'

function dom(html: string): HTMLElement {
  const div = document.createElement('div')
  div.innerHTML = html
  return div
}

describe('slugifyHeading', () => {
  it.each([
    ['Hello World', 'hello-world'],
    ['  Two   spaces ', '-two-spaces-'],
    ['会议 纪要 2026', '会议-纪要-2026'],
    ['C++ & Rust!', 'c--rust'],
    ['snake_case-ok', 'snake_case-ok'],
    ['㐀扩展A', '㐀扩展a'],
    ['Ünïcode', 'ncode'],
    ['!!!', ''],
  ])('%j → %j', (text, slug) => expect(slugifyHeading(text)).toBe(slug))
})

describe('parseTocHeadings', () => {
  it.each([
    ['', []],
    ['# A\n## B\n### C\n#### D', [
      { level: 1, text: 'A', line: 0 },
      { level: 2, text: 'B', line: 1 },
      { level: 3, text: 'C', line: 2 },
    ]],
    ['## Closed ##  ', [{ level: 2, text: 'Closed', line: 0 }]],
    ['```\n# not a heading\n```\n# after', [{ level: 1, text: 'after', line: 3 }]],
    ['  ```js\n# inside\n  ```\n\n#no-space\n# real', [{ level: 1, text: 'real', line: 5 }]],
    ['text\n### 三级 标题   ', [{ level: 3, text: '三级 标题', line: 1 }]],
  ])('%j', (content, expected) => expect(parseTocHeadings(content)).toEqual(expected))
})

describe('renderMarkdown', () => {
  it('renders entity links as the kind in Chinese and the title, with the list address; other forms stay text', () => {
    const cases: [string, { text: string; kind: string; title: string; href: string } | null][] = [
      ['[[contact:张三]]', { text: '联系人：张三', kind: 'contact', title: '张三', href: '#/contacts' }],
      ['[[Project: 发布 ]]', { text: '项目：发布', kind: 'project', title: '发布', href: '#/projects' }],
      ['[[EVENT:周会]]', { text: '日程：周会', kind: 'event', title: '周会', href: '#/events' }],
      ['[[interaction:电话]]', { text: '互动：电话', kind: 'interaction', title: '电话', href: '#/interactions' }],
      ['[[Action:写周报]]', { text: '待办：写周报', kind: 'action', title: '写周报', href: '#/actions' }],
      ['[[contact:   ]]', null],
      ['[[note:笔记]]', null],
      ['[[tag:x]]', null],
    ]
    for (const [src, want] of cases) {
      const a = dom(renderMarkdown(src)).querySelector('a')
      if (!want) {
        expect(a, src).toBeNull()
        continue
      }
      expect(a, src).not.toBeNull()
      expect(a!.textContent).toBe(want.text)
      expect(a!.className).toBe('wikilink')
      expect(a!.getAttribute('data-wikilink-kind')).toBe(want.kind)
      expect(a!.getAttribute('data-wikilink-title')).toBe(want.title)
      expect(a!.getAttribute('href')).toBe(want.href)
    }
  })

  it('routes entity link kinds to pages that exist', () => {
    expect(['contact', 'project', 'action', 'event', 'interaction', 'note'].map(wikilinkRoute)).toEqual([
      '/contacts',
      '/projects',
      '/actions',
      '/calendar',
      '/contacts',
      null,
    ])
  })

  it('renders task lists as disabled check boxes, checked for [x]', () => {
    const boxes = dom(renderMarkdown('- [ ] open\n- [x] done')).querySelectorAll('input[type=checkbox]')
    expect(boxes).toHaveLength(2)
    expect([...boxes].map((b) => [(b as HTMLInputElement).checked, (b as HTMLInputElement).disabled])).toEqual([
      [false, true],
      [true, true],
    ])
  })

  it('gives headings their slug as id, without de-duplication; clobbering ids are dropped', () => {
    const root = dom(renderMarkdown('# Hello World\n## Hello World\n## !!!\n# title'))
    const hs = [...root.querySelectorAll('h1, h2')]
    expect(hs.map((h) => h.getAttribute('id'))).toEqual(['hello-world', 'hello-world', null, null])
  })

  it('keeps raw HTML and unsafe addresses inert', () => {
    const cases = [
      '<script>window.__pwned = 1</script>',
      '<img src=x onerror="window.__pwned=1">',
      '[x](javascript:alert(1))',
      '[x](data:text/html,<script>alert(1)</script>)',
      '<a href="javascript:alert(1)">a</a>',
    ]
    for (const src of cases) {
      const root = dom(renderMarkdown(src))
      expect(root.querySelector('script, img[onerror], [onerror]'), src).toBeNull()
      for (const a of root.querySelectorAll('a')) expect(a.getAttribute('href') ?? '', src).not.toMatch(/^(javascript|data):/i)
    }
    expect(dom(renderMarkdown('<script>x</script>')).textContent).toContain('<script>x</script>')
  })

  it('renders highlights, bare addresses, tables with alignment classes and no inline styles', () => {
    const root = dom(renderMarkdown('==hi== see https://example.com/a\n\n| a | b |\n|:--|--:|\n| 1 | 2 |'))
    expect(root.querySelector('mark')?.textContent).toBe('hi')
    const link = root.querySelector('a[href="https://example.com/a"]')
    expect(link?.getAttribute('target')).toBe('_blank')
    expect([...root.querySelectorAll('th, td')].map((c) => c.className)).toEqual([
      'md-align-left',
      'md-align-right',
      'md-align-left',
      'md-align-right',
    ])
    expect(root.querySelector('[style]')).toBeNull()
  })

  it('treats an absent body as empty and keeps single line breaks and quotes as typed', () => {
    expect(renderMarkdown(undefined)).toBe('')
    const html = renderMarkdown('a\nb "q" -- (c)')
    expect(html).not.toContain('<br')
    expect(dom(html).textContent).toBe('a\nb "q" -- (c)\n')
  })
})
