import { describe, expect, it } from 'vitest'
import { backTarget, safeReturnPath } from '../../src/utils/backNavigation'
import { errorText } from '../../src/utils/errors'
import { isImeComposing, isPlainEnter } from '../../src/utils/ime'
import { mdChoiceFor, siblingMdPath } from '../../src/utils/mdPath'
import { startRedirect } from '../../src/platform/navigate'
import { inAppHref, safeExternalHref, sanitizeHtml } from '../../src/utils/safeHtml'
import { fnv1a16, tagColor } from '../../src/utils/tagColor'
import { isNavActive, navItems } from '../../src/components/navItems'
import { placeDropdown, placePopover } from '../../src/components/placement'
import { filterOptions } from '../../src/components/SearchablePicker'

describe('backTarget', () => {
  it.each([
    [undefined, '/contacts', '← 返回'],
    ['', '/contacts', '← 返回'],
    ['/actions', '/actions', '← 待办列表'],
    ['/calendar', '/calendar', '← 日历'],
    ['/contacts', '/contacts', '← 联系人列表'],
    ['/projects', '/projects', '← 项目列表'],
    ['/archive', '/archive', '← 归档'],
    ['/search', '/search', '← 搜索'],
    ['/contacts/c1', '/contacts/c1', '← 联系人'],
    ['/projects/p1?tab=graph', '/projects/p1?tab=graph', '← 项目'],
    ['/tags/t1', '/tags/t1', '← 标签'],
    ['/interactions/i1', '/interactions/i1', '← 互动'],
    ['/actions/a1', '/actions/a1', '← 待办'],
    ['/events/e1', '/events/e1', '← 日程'],
    ['/today', '/today', '← 返回'],
    ['/tags', '/tags', '← 返回'],
    ['/notes/n1', '/notes/n1', '← 返回'],
    // read as history reads it: the normalised form is followed
    ['/contacts/c1/../c2', '/contacts/c2', '← 联系人'],
    ['/%2e%2e/projects/p1', '/projects/p1', '← 项目'],
    // refused: not one of the program's own list or detail pages
    ['/md-editor?path=%2Fhome%2Fu%2F.config%2Fautostart%2Fx.desktop', '/contacts', '← 返回'],
    ['/%2e%2e/md-editor?path=%2Fx', '/contacts', '← 返回'],
    ['/notes/%2e%2e/md-editor?path=%2Fx', '/contacts', '← 返回'],
    ['/contacts/%2E%2E/MD-EDITOR/?path=%2Fx', '/contacts', '← 返回'],
    ['/contacts/new', '/contacts', '← 返回'],
    // a form spelled with escaped letters is still a form
    ['/contacts/%6Eew', '/contacts', '← 返回'],
    ['/projects/%4E%45%57/', '/contacts', '← 返回'],
    ['/actions/n%65w?x=1', '/contacts', '← 返回'],
    ['/events/e1/edit', '/contacts', '← 返回'],
    ['/settings', '/contacts', '← 返回'],
    ['/nowhere', '/contacts', '← 返回'],
    // refused: another host or not a path of this page
    ['//evil.example/x', '/contacts', '← 返回'],
    ['/\\evil.example', '/contacts', '← 返回'],
    ['https://evil.example/', '/contacts', '← 返回'],
    ['javascript:alert(1)', '/contacts', '← 返回'],
    ['contacts', '/contacts', '← 返回'],
  ])('from %j', (from, to, label) => {
    expect(backTarget(from, '/contacts')).toEqual({ to, label })
  })

  it.each([
    ['/projects/p1', '/projects/p1'],
    ['//evil.example', '/calendar'],
    ['/\\evil.example', '/calendar'],
    [null, '/calendar'],
    ['', '/calendar'],
    // control characters: browsers drop tabs and line breaks, making "//"
    ['/\t/evil.example', '/calendar'],
    ['/\n/evil.example', '/calendar'],
    ['/contacts\u0000', '/calendar'],
    ['/contacts\u007f', '/calendar'],
    ['/contacts?q=%0A', '/contacts?q=%0A'],
  ])('safeReturnPath(%j)', (from, to) => {
    expect(safeReturnPath(from, '/calendar')).toBe(to)
  })
})

describe('Markdown editor addresses', () => {
  it.each([
    ['/home/u/report.docx', '/home/u/report.md'],
    ['/home/u/dir.name/file', '/home/u/dir.name/file.md'],
    ['C:\\docs\\a.b\\memo', 'C:\\docs\\a.b\\memo.md'],
    ['C:\\docs\\memo.PDF', 'C:\\docs\\memo.md'],
    ['noext', 'noext.md'],
    ['/a/.hidden', '/a/.md'],
  ])('sibling of %s is %s', (src, sibling) => {
    expect(siblingMdPath(src)).toBe(sibling)
  })

  it.each([
    ['/home/u/笔记 1.md', { path: '/home/u/笔记 1.md', external: null }],
    ['/home/u/a.MARKDOWN', { path: '/home/u/a.MARKDOWN', external: null }],
    ['/home/u/r.docx', { path: '/home/u/r.md', external: '/home/u/r.docx' }],
    ['/home/u/notes.txt', { path: '/home/u/notes.md', external: '/home/u/notes.txt' }],
  ])('the editor works on %s as %j', (src, choice) => {
    expect(mdChoiceFor(src)).toEqual(choice)
  })
})

describe('tagColor', () => {
  it.each([
    [{ color: '#123456', id: 'a', name: 'x' }, '#123456'],
    [{ color: '', id: 'a', name: 'x' }, '#a855f7'],
    [{ color: null, id: null, name: null }, '#22c55e'],
    [{}, '#22c55e'],
  ])('%j is drawn in %s', (t, colour) => {
    expect(tagColor(t)).toBe(colour)
  })

  it('hashes UTF-16 code units with FNV-1a', () => {
    expect(fnv1a16('')).toBe(0x811c9dc5)
    expect(fnv1a16('a')).toBe(0xe40c292c)
    // The seed falls back from id to name.
    expect(tagColor({ name: '朋友' })).toBe(tagColor({ id: '朋友', name: 'other' }))
  })
})

describe('start-up address', () => {
  it.each([
    [{ protocol: 'tandrel:', hostname: 'localhost', pathname: '/' }, '/today'],
    [{ protocol: 'http:', hostname: 'tandrel.localhost', pathname: '/' }, '/today'],
    [{ protocol: 'http:', hostname: 'localhost', pathname: '/' }, '/today'],
    [{ protocol: 'http:', hostname: '127.0.0.1', pathname: '/' }, '/today'],
    // A browser served from any host starts at the today page too.
    [{ protocol: 'https:', hostname: 'app.example.com', pathname: '/' }, '/today'],
    [{ protocol: 'https:', hostname: 'app.example.com', pathname: '/login' }, null],
    [{ protocol: 'tandrel:', hostname: 'localhost', pathname: '/contacts' }, null],
  ])('%j', (loc, expected) => {
    expect(startRedirect(loc)).toBe(expected)
  })
})

describe('navigation highlight', () => {
  const item = (to: string) => navItems.find((i) => i.to === to)!
  it.each([
    ['/today', '/today', true],
    ['/today', '/today/x', false],
    ['/contacts', '/contacts/c1/edit', true],
    ['/contacts', '/contactsx', false],
    ['/settings', '/settings/api-keys', true],
  ])('%s on %s', (to, path, active) => {
    expect(isNavActive(item(to), path)).toBe(active)
  })
})

describe('floating placement', () => {
  const viewport = { width: 1000, height: 800 }
  const anchor = (top: number, left: number, width = 100, height = 30) => ({ top, left, bottom: top + height, right: left + width, width })

  it.each([
    ['below by default', anchor(100, 100), 'bottom-start', { top: 134, left: 100 }],
    ['above when a top alignment is asked', anchor(400, 100), 'top-start', { top: 400 - 4 - 200, left: 100 }],
    ['above when it does not fit below', anchor(700, 100), 'bottom-start', { top: 700 - 4 - 200, left: 100 }],
    ['end-aligned at the right edge keeps 6 px', anchor(100, 950, 50), 'bottom-end', { top: 134, left: 1000 - 240 - 6 }],
    ['clamped at the left edge', anchor(100, 0), 'bottom-start', { top: 134, left: 6 }],
  ] as const)('%s', (_name, a, align, expected) => {
    expect(placePopover(a, { width: 240, height: 200 }, align, viewport)).toEqual(expected)
  })

  it('places a drop-down near the window bottom above its field', () => {
    expect(placeDropdown(anchor(100, 10, 300), 800)).toEqual({ top: 134, left: 10, width: 300 })
    expect(placeDropdown(anchor(700, 10, 300), 800)).toEqual({ top: 700 - 320 - 4, left: 10, width: 300 })
    expect(placeDropdown(anchor(200, 10, 300), 400)).toEqual({ top: 0, left: 10, width: 300 })
  })
})

describe('option filter', () => {
  const options = [
    { id: '1', label: '老王', searchText: '王建国' },
    { id: '2', label: '小李', sublabel: 'Acme 公司' },
    { id: '3', label: 'Bob' },
  ]
  it.each([
    ['', ['1', '2', '3']],
    ['  ', ['1', '2', '3']],
    ['建国', ['1']],
    ['acme', ['2']],
    [' BOB ', ['3']],
    ['zzz', []],
  ])('query %j', (q, ids) => {
    expect(filterOptions(options, q).map((o) => o.id)).toEqual(ids)
  })
})

describe('links and HTML from user data', () => {
  it.each([
    ['https://example.com/a?b=1', 'https://example.com/a?b=1'],
    ['http://example.com', 'http://example.com/'],
    ['mailto:a@b.cn', 'mailto:a@b.cn'],
    ['tel:+8613800000000', 'tel:+8613800000000'],
    ['javascript:alert(1)', null],
    ['JaVaScRiPt:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['file:///etc/passwd', null],
    ['tandrel://localhost/today', null],
    ['//evil.example', null],
    ['not a url', null],
    ['', null],
  ])('%s', (raw, expected) => {
    expect(safeExternalHref(raw)).toBe(expected)
  })

  it.each([
    ['/notes/n1', '/notes/n1'],
    ['/contacts?tag=t1#x', '/contacts?tag=t1#x'],
    ['/md-editors', '/md-editors'],
    ['/notes/md-editor?path=x', '/notes/md-editor?path=x'],
    ['/md-editor?path=%2Fetc%2Fx', null],
    ['/md-editor', null],
    ['/Md-Editor/', null],
    ['/md-editor//?path=x', null],
    ['/%6d%64-editor?path=x', null],
    ['/a/b/../../md-editor?path=x', null],
    ['/%2e%2e/md-editor?path=%2Fhome%2Fu%2Fx', null],
    ['/%2E%2E/md-editor?path=x', null],
    ['/.%2e/md-editor?path=x', null],
    ['/%2e./md-editor?path=x', null],
    ['/notes/%2e%2e/md-editor?path=x', null],
    ['/%2e/md-editor?path=x', null],
    ['/notes/%2e%2e/%2e%2e/%2e%2e/MD-EDITOR?path=x', null],
    ['/.//md-editor', null],
    ['/notes/%2e%2e/contacts', '/contacts'],
    ['/notes/./n1', '/notes/n1'],
    ['/\tcontacts', null],
    ['//md-editor', null],
    ['/\\md-editor', null],
    ['md-editor?path=x', null],
    ['https://example.com/md-editor', null],
    ['', null],
  ])('in-app link %j → %j', (raw, expected) => {
    expect(inAppHref(raw)).toBe(expected)
  })

  it('removes scripts and unsafe links, and opens safe ones outside', () => {
    const html = sanitizeHtml(
      '<p onclick="x()">hi<script>alert(1)</script><img src=x onerror="alert(2)"><a href="javascript:alert(3)">bad</a><a href="https://ok.example">ok</a></p>',
    )
    expect(html).not.toMatch(/script|onerror|onclick|javascript/i)
    expect(html).toContain('<a href="https://ok.example/" target="_blank" rel="noopener noreferrer">ok</a>')
  })
})

describe('input method composition', () => {
  it.each([
    [{ key: 'Enter' }, true, false],
    [{ key: 'Enter', isComposing: true }, false, true],
    [{ key: 'Enter', nativeEvent: { isComposing: true } }, false, true],
    [{ key: 'Enter', keyCode: 229 }, false, true],
    [{ key: 'a' }, false, false],
  ])('%j: plain Enter %s, composing %s', (e, plain, composing) => {
    expect(isPlainEnter(e)).toBe(plain)
    expect(isImeComposing(e)).toBe(composing)
  })
})

describe('errorText', () => {
  it.each([
    [new Error('boom'), 'boom'],
    ['Query returned no rows', 'Query returned no rows'],
    ['', '未知错误'],
    [null, '未知错误'],
    [undefined, '未知错误'],
    [{ message: 'from object' }, 'from object'],
  ])('%j', (err, text) => {
    expect(errorText(err)).toBe(text)
  })
})

describe('ExternalLink', () => {
  it.each([
    ['https://example.com', 'https://example.com/'],
    ['mailto:a@b.cn', 'mailto:a@b.cn'],
    ['javascript:alert(1)', null],
  ])('%s', async (href, expected) => {
    const { render, screen } = await import('@testing-library/react')
    const { createElement } = await import('react')
    const { ExternalLink } = await import('../../src/components/ExternalLink')
    render(createElement(ExternalLink, { href }, '链接'))
    if (expected) {
      const a = screen.getByRole('link', { name: '链接' })
      expect(a).toHaveAttribute('href', expected)
      expect(a).toHaveAttribute('target', '_blank')
      expect(a).toHaveAttribute('rel', 'noopener noreferrer')
    } else {
      expect(screen.queryByRole('link')).toBeNull()
      expect(screen.getByText('链接')).toBeInTheDocument()
    }
  })
})
