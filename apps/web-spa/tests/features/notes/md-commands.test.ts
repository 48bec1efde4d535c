import { markdownLanguage } from '@codemirror/lang-markdown'
import { ensureSyntaxTree, LanguageSupport } from '@codemirror/language'
import { EditorSelection, EditorState } from '@codemirror/state'
import { EditorView } from '@codemirror/view'
import { afterEach, describe, expect, it } from 'vitest'
import { buildPreviewDecorations } from '../../../src/features/notes/cmMdPreview'
import {
  buildTable,
  clearFormatting,
  countText,
  moveSelectedLines,
  runToolbarAction,
  slashChoices,
  slashQuery,
  SLASH_CHOICES,
  toggleWrap,
  type ToolbarAction,
} from '../../../src/features/notes/mdCommands'

const views: EditorView[] = []
afterEach(() => views.splice(0).forEach((v) => v.destroy()))

/** A view of the text with "[" "]" marking the selection or "|" the cursor. */
function viewOf(marked: string, readOnly = false): EditorView {
  let doc = marked
  let anchor: number
  let head: number
  if (marked.includes('|')) {
    anchor = head = marked.indexOf('|')
    doc = marked.replace('|', '')
  } else {
    anchor = marked.indexOf('⟨')
    doc = marked.replace('⟨', '')
    head = doc.indexOf('⟩')
    doc = doc.replace('⟩', '')
  }
  const view = new EditorView({
    state: EditorState.create({
      doc,
      selection: EditorSelection.single(anchor, head),
      extensions: [EditorState.readOnly.of(readOnly), new LanguageSupport(markdownLanguage)],
    }),
    parent: document.body,
  })
  views.push(view)
  return view
}

/** The view's text with the selection marked back in. */
function marked(view: EditorView): string {
  const { from, to, empty } = view.state.selection.main
  const doc = view.state.doc.toString()
  if (empty) return doc.slice(0, from) + '|' + doc.slice(from)
  return doc.slice(0, from) + '⟨' + doc.slice(from, to) + '⟩' + doc.slice(to)
}

const wrap = (m: string): ToolbarAction => ({ kind: 'wrap', before: m })

describe('toolbar actions', () => {
  it.each<[string, ToolbarAction, string, string]>([
    ['bold wraps and keeps the word selected', wrap('**'), 'a ⟨word⟩ b', 'a **⟨word⟩** b'],
    ['bold again unwraps', wrap('**'), 'a **⟨word⟩** b', 'a ⟨word⟩ b'],
    ['bold with no selection', wrap('**'), 'x|y', 'x**|**y'],
    ['italic inside bold turns it into italic', wrap('*'), '**⟨w⟩**', '*⟨w⟩*'],
    ['link', { kind: 'link' }, '⟨site⟩', '[⟨site⟩](https://)'],
    ['clear tildes', { kind: 'clearFormatting' }, '~~⟨w⟩~~', '⟨w⟩'],
    ['clear one pair of three stars', { kind: 'clearFormatting' }, '***⟨w⟩***', '*⟨w⟩*'],
    ['clear with no pair', { kind: 'clearFormatting' }, '_⟨w⟩_', '_⟨w⟩_'],
    ['H1 on a level-2 line', { kind: 'lineApply', prefix: '# ' }, '## ti|tle', '# ## ti|tle'],
    ['H1 on a level-1 line removes it', { kind: 'lineApply', prefix: '# ' }, '# ti|tle', 'ti|tle'],
    ['divider above the line text', { kind: 'line', text: '\n---\n' }, 'ab|c', '\n---\nab|c'],
    ['table on the second line', { kind: 'table' }, 'one\ntw|o', `one\n${buildTable().slice(0, -1)}|\ntwo`],
    ['image with no selection', { kind: 'image' }, 'a|', 'a![|](https://)'],
    ['image around a selection', { kind: 'image' }, '⟨cat⟩', '![cat](https://)|'],
    ['code block fences removed', { kind: 'codeBlock' }, '```\nco|de\n```', 'co|de'],
    ['code block at the cursor', { kind: 'codeBlock' }, 'a|', 'a```\n|\n```\n'],
    ['code block around a mid-line selection', { kind: 'codeBlock' }, 'x ⟨y⟩ z', 'x \n```\n⟨y⟩\n```\n z'],
  ])('%s', (_, action, before, after) => {
    const view = viewOf(before)
    runToolbarAction(view, action)
    expect(marked(view)).toBe(after)
  })

  it('changes nothing in a read-only editor and leaves the key to others', () => {
    const view = viewOf('a ⟨w⟩ b', true)
    expect(toggleWrap(view, '**')).toBe(false)
    expect(clearFormatting(view)).toBe(false)
    expect(moveSelectedLines(view, 'down')).toBe(false)
    expect(marked(view)).toBe('a ⟨w⟩ b')
  })
})

describe('moveSelectedLines', () => {
  it.each<[string, 'up' | 'down', string]>([
    ['fi|rst\nsecond', 'up', 'fi|rst\nsecond'],
    ['first\nla|st', 'down', 'first\nla|st'],
    ['one\ntw|o\nthree', 'down', 'one\nthree\ntw|o'],
    ['one\ntw|o\nthree', 'up', 'tw|o\none\nthree'],
    ['a\n⟨b\nc⟩\nd', 'up', '⟨b\nc⟩\na\nd'],
  ])('%j %s → %j', (before, dir, after) => {
    const view = viewOf(before)
    moveSelectedLines(view, dir)
    expect(marked(view)).toBe(after)
  })
})

describe('countText', () => {
  it.each([
    ['', { chinese: 0, words: 0, chars: 0, lines: 0 }],
    ['中文 abcde-fghij 42', { chinese: 2, words: 2, chars: 17, lines: 1 }],
    ["it's a-b- x\n\n㐀", { chinese: 1, words: 3, chars: 14, lines: 3 }],
  ])('%j', (text, counts) => expect(countText(text)).toEqual(counts))

  // The counter runs in one pass; it must agree with the word and ideograph
  // patterns it stands for, on edge runs and on mixed text of every kind.
  const byPattern = (text: string) => ({
    chinese: text.match(/[\u3400-\u4dbf\u4e00-\u9fff]/g)?.length ?? 0,
    words: text.match(/[A-Za-z0-9](?:[A-Za-z0-9_'-]*[A-Za-z0-9])?/g)?.length ?? 0,
    chars: text.length,
    lines: text === '' ? 0 : text.split('\n').length,
  })
  it.each(["_a_", "--", "a--b", "'x'", "a_-'b c__", "9-", "-9-", "中a文b", "a\nb", "\n", "x\u4dc0y\u9fffz\u3400", "é a"])(
    'agrees with the patterns on %j',
    (text) => expect(countText(text)).toEqual(byPattern(text)),
  )
  it('agrees with the patterns on generated mixed text', () => {
    const alphabet = ['a', 'Z', '7', '_', "'", '-', ' ', '\n', '中', '㐀', '。', 'é', '\t', '😀']
    let seed = 12345
    for (let round = 0; round < 200; round++) {
      let text = ''
      const len = round % 40
      for (let i = 0; i < len; i++) {
        seed = (seed * 1103515245 + 12345) % 2147483648
        text += alphabet[seed % alphabet.length]
      }
      expect(countText(text), JSON.stringify(text)).toEqual(byPattern(text))
    }
  })
})

describe('slash menu', () => {
  it.each([
    ['/', ''],
    ['/ta', 'ta'],
    ['text /co', 'co'],
    ['a/ta', null],
    ['/中', null],
    ['/ta b', null],
  ])('%j → %j', (line, q) => expect(slashQuery(line)).toBe(q))

  it.each([
    ['ta', ['table']],
    ['h', ['h1', 'h2', 'h3', 'check']],
    ['zzz', SLASH_CHOICES.map((c) => c.key)],
    ['', SLASH_CHOICES.map((c) => c.key)],
    ['CODE', ['code', 'codeblock']],
  ])('choices for %j', (q, keys) => expect(slashChoices(q).map((c) => c.key)).toEqual(keys))

  it('has seventeen choices in three groups', () => {
    expect(SLASH_CHOICES).toHaveLength(17)
    expect([...new Set(SLASH_CHOICES.map((c) => c.group))]).toEqual(['标题', '行内', '区块'])
  })
})

describe('live preview', () => {
  function decorations(doc: string, cursor: number) {
    const state = EditorState.create({ doc, selection: EditorSelection.cursor(cursor), extensions: [new LanguageSupport(markdownLanguage)] })
    ensureSyntaxTree(state, state.doc.length, 5000)
    const set = buildPreviewDecorations(state, [{ from: 0, to: doc.length }])
    const out: string[] = []
    set.between(0, doc.length, (from, to, deco) => {
      const cls = (deco.spec as { class?: string }).class
      out.push(`${cls ?? 'hidden'}:${doc.slice(from, to)}`)
    })
    return out
  }

  it('shows strong markers faint on the cursor line and hides them elsewhere', () => {
    const doc = 'x **b** y\nnext'
    expect(decorations(doc, 1)).toEqual(['cm-md-faint:**', 'cm-md-bold:b', 'cm-md-faint:**'])
    expect(decorations(doc, doc.length)).toEqual(['hidden:**', 'cm-md-bold:b', 'hidden:**'])
  })

  it('styles a level-3 heading, including one at the very start', () => {
    const doc = '### Title\nnext'
    expect(decorations(doc, 2).sort()).toEqual(['cm-md-faint:### ', 'cm-md-heading:### Title'])
    expect(decorations(doc, doc.length).sort()).toEqual(['cm-md-heading:### Title', 'hidden:### '])
  })

  it('shows image text faint on its line and hides links markup elsewhere', () => {
    const doc = '![pic](https://x)\n[t](https://y)'
    expect(decorations(doc, 1)).toEqual(['cm-md-faint:![pic](https://x)', 'hidden:[', 'cm-md-link-text:t', 'hidden:](https://y)'])
  })
})
