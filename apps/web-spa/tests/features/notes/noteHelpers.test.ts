import { describe, expect, it } from 'vitest'
import {
  dateBucket,
  exportFileName,
  noteSnippet,
  relTime,
  nextSaveLabelChange,
  rowMayMatch,
  saveStatusLabel,
  stripMarkdown,
  titleFromBody,
} from '../../../src/features/notes/notes'

const local = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi)

describe('dateBucket', () => {
  const now = local(2026, 3, 20, 0, 1)
  it.each([
    [local(2026, 3, 20, 0, 0), '今天'],
    [local(2026, 3, 21, 9, 0), '今天'],
    [local(2026, 3, 19, 23, 59), '昨天'],
    [local(2026, 3, 14, 12, 0), '本周'],
    [local(2026, 3, 13, 23, 0), '过去 30 天'],
    [local(2026, 2, 19, 12, 0), '过去 30 天'],
    [local(2026, 2, 18, 12, 0), '更早'],
  ])('%s → %s', (at, bucket) => expect(dateBucket(at.toISOString(), now)).toBe(bucket))

  it('counts calendar days across a daylight saving change', () => {
    // Whatever the machine's zone, a day's start differs by 23 to 25 hours
    // across a shift; calendar days are counted, not 24-hour spans.
    const after = local(2026, 3, 30, 0, 30)
    expect(dateBucket(local(2026, 3, 29, 23, 30).toISOString(), after)).toBe('昨天')
    expect(dateBucket(local(2026, 3, 23, 1, 0).toISOString(), after)).toBe('过去 30 天')
    expect(dateBucket(local(2026, 10, 25, 0, 30).toISOString(), local(2026, 10, 31, 23, 59))).toBe('本周')
  })

  it.each(['', 'garbage', null, undefined])('unreadable %j → 更早', (v) => expect(dateBucket(v, now)).toBe('更早'))
})

describe('relTime', () => {
  const now = new Date('2026-05-10T12:00:00Z')
  const ago = (ms: number) => new Date(now.getTime() - ms).toISOString()
  it.each([
    [ago(30_000), '刚刚'],
    [ago(60_000), '1分钟前'],
    [ago(59 * 60_000), '59分钟前'],
    [ago(60 * 60_000), '1小时前'],
    [ago(23 * 3_600_000 + 59 * 60_000), '23小时前'],
    [ago(24 * 3_600_000), '1天前'],
    [ago(6 * 86_400_000), '6天前'],
    [ago(-5 * 60_000), '刚刚'],
    ['nope', ''],
    [null, ''],
  ])('%s → %j', (at, text) => expect(relTime(at, now)).toBe(text))

  it('shows month and day from a week on', () => {
    const at = new Date(2026, 3, 2, 10, 0)
    expect(relTime(at.toISOString(), now)).toBe(at.toLocaleDateString('zh-CN', { month: 'numeric', day: 'numeric' }))
    expect(relTime(at.toISOString(), now)).toMatch(/4.*2/)
  })
})

describe('stripMarkdown and snippets', () => {
  it.each([
    ['# 标题\n\n一段 **加粗** 文字', '标题 一段 加粗 文字'],
    ['see [[contact:张三]] and [link](https://x.y)', 'see 联系人：张三 and link'],
    ['[[Project: 发布 ]] [[note:笔记]] [[contact: ]]', '项目：发布 note:笔记 contact:'],
    ['*em* and ***both*** and `code`', 'em and both and code'],
    ['## a  \n###b\n\n\tc  ', 'a b c'],
    ['a * b * c', 'a  b  c'.replace(/\s+/g, ' ')],
    // Tables, rules, lists, tasks, quotes and fences read as their words.
    ['| 姓名 | 公司 |\n|---|:--:|\n| 张三 | Acme |', '姓名 公司 张三 Acme'],
    ['上文\n\n---\n\n***\n下文', '上文 下文'],
    ['- 一\n* 二\n+ 三\n1. 四\n2) 五\n- [ ] 待办\n- [x] 完成', '一 二 三 四 五 待办 完成'],
    ['> 引用\n> > 再引', '引用 再引'],
    ['```js\nlet a = 1\n```', 'let a = 1'],
    ['![图](a.png) ~~删~~ ==亮==', '图 删 亮'],
  ])('%j → %j', (src, out) => expect(stripMarkdown(src)).toBe(out))

  it('cuts above 100 characters', () => {
    expect(noteSnippet('x'.repeat(100))).toBe('x'.repeat(100))
    expect(noteSnippet('x'.repeat(101))).toBe(`${'x'.repeat(100)}…`)
    expect(noteSnippet(null)).toBe('')
  })
})

describe('exportFileName', () => {
  it.each([
    ['周会 2026/05/10: 议题', '周会 2026_05_10_ 议题.md'],
    ['a\\b*c?d"e<f>g|h', 'a_b_c_d_e_f_g_h.md'],
    ['   ', 'note.md'],
    ['', 'note.md'],
  ])('%j → %j', (title, name) => expect(exportFileName(title)).toBe(name))
})

describe('saveStatusLabel', () => {
  const now = 1_000_000
  it.each([
    ['saving', now, '保存中…'],
    ['error', now, '保存失败'],
    ['idle', null, '未修改'],
    ['saved', now - 4_400, '已保存'],
    ['saved', now - 5_000, '已保存 5 秒前'],
    ['saved', now - 59_000, '已保存 59 秒前'],
    ['saved', now - 60_000, '已保存 1 分钟前'],
    ['idle', now - 150_000, '已保存 3 分钟前'],
    ['saved', now + 3_000, '已保存'],
  ] as const)('%s %s → %s', (status, at, label) => expect(saveStatusLabel(status, at, now)).toBe(label))
})

describe('nextSaveLabelChange', () => {
  const saved = 1_000_000
  it.each([
    ['never saved', null, 0, null],
    ['just saved', saved, 0, 4_500],
    ['in the first seconds', saved, 4_400, 4_500],
    ['on a step', saved, 5_000, 9_500],
    ['late in the first minute', saved, 59_000, 59_500],
    ['at one minute', saved, 60_000, 89_500],
    ['before the minutes round up', saved, 89_000, 89_500],
    ['an hour on', saved, 3_600_000, 3_629_500],
  ] as const)('%s', (_, at, after, next) => {
    const now = (at ?? saved) + after
    const got = nextSaveLabelChange(at, now)
    expect(got === null ? null : got - (at ?? saved)).toBe(next)
    // The label reads differently then.
    if (at !== null && got !== null) expect(saveStatusLabel('saved', at, got)).not.toBe(saveStatusLabel('saved', at, now))
  })
})

describe('titleFromBody', () => {
  it.each([
    ['# 周会\n正文', '周会'],
    ['正文\n  #   标题  \n', '标题'],
    ['## 二级\n# 一级', '一级'],
    ['#\n下一行', null],
    ['#没有空格', null],
    [`# ${'长'.repeat(130)}`, '长'.repeat(120)],
  ])('%j → %j', (body, title) => expect(titleFromBody(body)).toBe(title))
})

describe('rowMayMatch', () => {
  // While the backend's answer for a filter text is on its way, a row goes
  // only when it cannot match: its whole body is in its excerpt and neither
  // holds the text.
  it.each([
    ['title', { title: '周会 Plan', excerpt: '', excerpt_cut: false }, 'plan', true],
    ['excerpt', { title: '', excerpt: '和老王谈 ALPHA', excerpt_cut: false }, 'alpha', true],
    ['neither, body whole', { title: '周会', excerpt: '正文', excerpt_cut: false }, '预算', false],
    ['neither, body goes on', { title: '周会', excerpt: '正文', excerpt_cut: true }, '预算', true],
    ['CJK in the excerpt', { title: '', excerpt: '讨论了预算和排期', excerpt_cut: false }, '预算', true],
  ])('%s', (_, row, lowered, may) => expect(rowMayMatch(row, lowered)).toBe(may))
})
