import { describe, expect, it } from 'vitest'
import { backTarget, safeReturnPath } from '../../src/utils/backNavigation'
import { errorText } from '../../src/utils/errors'
import { isImeComposing, isPlainEnter } from '../../src/utils/ime'
import { mdChoiceFor, siblingMdPath } from '../../src/utils/mdPath'
import { inAppHref, safeExternalHref, sanitizeHtml } from '../../src/utils/safeHtml'
import { fnv1a16, tagColor } from '../../src/utils/tagColor'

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
    ['/search?q=%E5%BC%A0&f=note', '/search?q=%E5%BC%A0&f=note', '← 搜索'],
    ['/contacts?tag=t1', '/contacts?tag=t1', '← 联系人列表'],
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
