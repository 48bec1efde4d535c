import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { lineChanges, mergeBody, mergeLines, mergeLinks, mergeNote } from '../../../src/features/notes/noteMerge'
import type { NoteEntityLink } from '../../../src/lib/adapter'

interface MergeCase {
  what: string
  base: string
  first: string
  second: string
  merged: string
  kept_both: number
}

// The table the backend's merge passes too (tests/util/text_merge_test.cpp).
const CASES = (
  JSON.parse(readFileSync(resolve(__dirname, '../../../../../tests/data/text-merge/cases.json'), 'utf8')) as { cases: MergeCase[] }
).cases

describe('mergeLines: the shared table', () => {
  it('has the table', () => expect(CASES.length).toBeGreaterThanOrEqual(30))
  it.each(CASES.map((c) => [c.what, c] as const))('%s', (_what, c) => {
    expect(mergeLines(c.base, c.first, c.second)).toEqual({ text: c.merged, keptBoth: c.kept_both })
  })
})

const link = (id: string): NoteEntityLink => ({ entity_type: 'contact', entity_id: id })

describe('mergeBody', () => {
  it.each<[string, string, string, string, string, number]>([
    ['nothing changed elsewhere', 'a\nb\n', 'a\nb\nmine\n', 'a\nb\n', 'a\nb\nmine\n', 0],
    ['only elsewhere', 'a\nb\n', 'a\nb\n', 'theirs\na\nb\n', 'theirs\na\nb\n', 0],
    ['both, at different places', 'a\n\nb\n', 'a\n\nb\nmine\n', 'theirs\n\na\n\nb\n', 'theirs\n\na\n\nb\nmine\n', 0],
    ['the same change on both sides', 'a\n', 'a\nsame\n', 'a\nsame\n', 'a\nsame\n', 0],
    ['one line changed both ways: both kept', 'x\n约在周三\ny\n', 'x\n约在周三下午\ny\n', 'x\n约在周四\ny\n', 'x\n约在周三下午\n约在周四\ny\n', 1],
    ['a last line without a break changed both ways', 'a', 'a mine', 'a theirs', 'a mine\na theirs', 1],
    ['typed into an empty note while elsewhere wrote', '', 'mine', 'theirs', 'mine\ntheirs', 1],
    ['deleted here, changed elsewhere: the change stays', 'a\nb\nc\n', 'a\nc\n', 'a\nB\nc\n', 'a\nB\nc\n', 1],
  ])('%s', (_what, base, mine, theirs, body, keptBoth) => {
    expect(mergeBody(base, mine, theirs)).toEqual({ body, keptBoth })
  })

  // Thousands of equal lines (blank lines, a long code block) once took the
  // page minutes to merge; a change too spread out to match line by line is
  // taken as one and still loses nothing.
  it('merges long notes of repeated lines, keeping both sides', () => {
    const middle = '代码行\n'.repeat(12_500)
    const base = `# 开头\n${middle}尾\n`
    expect(mergeBody(base, `# 开头改\n${middle}尾\n`, `# 开头\n${middle}尾巴\n`)).toEqual({ body: `# 开头改\n${middle}尾巴\n`, keptBoth: 0 })
    const spread = (tag: string) => Array.from({ length: 6000 }, (_, i) => (i % 2 ? `${tag}${i}\n` : '\n')).join('')
    const merged = mergeBody(base, spread('我'), spread('他'))
    expect(merged.keptBoth).toBe(1)
    expect(merged.body).toBe(spread('我') + spread('他'))
  })
})

describe('mergeLinks and the title', () => {
  it('takes the links put on and taken off elsewhere over the typed ones', () => {
    expect(mergeLinks([link('a'), link('b')], [link('a'), link('b'), link('mine')], [link('b'), link('theirs')])).toEqual([
      link('b'),
      link('mine'),
      link('theirs'),
    ])
    expect(mergeLinks([link('a')], [], [link('a'), link('x')])).toEqual([link('x')])
  })

  it.each([
    ['changed elsewhere only', '旧', '旧', '新', '新', null],
    ['typed only', '旧', '我的', '旧', '我的', null],
    ['both, differently: the typed holds, the other is named', '旧', '我的', '别处的', '我的', '别处的'],
    ['both, the same', '旧', '同', '同', '同', null],
  ])('title %s', (_what, base, mine, theirs, title, other) => {
    const text = (t: string) => ({ title: t, body: '', links: [] })
    const merged = mergeNote(text(base), text(mine), text(theirs))
    expect([merged.draft.title, merged.otherTitle]).toEqual([title, other])
  })
})

describe('lineChanges', () => {
  it.each([
    ['lines put around', 'a\nb\n', 'x\na\nb\ny\n'],
    ['a line taken out', 'a\nb\nc\n', 'a\nc\n'],
    ['an empty text written', '', 'new'],
    ['nothing changed', 'same', 'same'],
    ['a line changed, one put after', '一\n二\n三', '一\n贰\n三\n四'],
    ['one line among 12,500 blank ones', `head\n${'\n'.repeat(12_500)}tail\n`, `head\n${'\n'.repeat(12_499)}x\ntail\n`],
    ['5,000 lines all changed', `head\n${'a\n'.repeat(5000)}`, `head\n${'b\n'.repeat(5000)}`],
  ])('%s: changes only the lines that differ', (_what, from, to) => {
    const changes = lineChanges(from, to)
    let out = from
    for (const c of [...changes].reverse()) out = out.slice(0, c.from) + c.insert + out.slice(c.to)
    expect(out).toBe(to)
    // An untouched first line is never part of a change.
    if (from.split('\n')[0] === to.split('\n')[0] && from !== '') expect(changes.every((c) => c.from > 0)).toBe(true)
  })
})
