// Live preview of Markdown in the editor: markers are hidden away from the
// cursor's line and faint on it, and the text between them is styled.  Only
// the visible ranges are decorated, so typing stays fast in large files.

import { syntaxTree } from '@codemirror/language'
import type { EditorState, Range } from '@codemirror/state'
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view'

const hidden = Decoration.replace({})
const faint = Decoration.mark({ class: 'cm-md-faint' })
const mark = (cls: string) => Decoration.mark({ class: cls })
const italic = mark('cm-md-italic')
const bold = mark('cm-md-bold')
const code = mark('cm-md-code')
const linkText = mark('cm-md-link-text')
const heading = mark('cm-md-heading')
const quote = mark('cm-md-quote')
const list = mark('cm-md-list')
const hr = mark('cm-md-hr')
const fenced = mark('cm-md-fenced')

const WHOLE: Record<string, Decoration> = {
  SetextHeading1: heading,
  SetextHeading2: heading,
  Blockquote: quote,
  BulletList: list,
  OrderedList: list,
  ListItem: list,
  HorizontalRule: hr,
  FencedCode: fenced,
  CodeBlock: fenced,
}

function runLength(text: string, ch: string, fromEnd: boolean): number {
  let n = 0
  if (fromEnd) for (let i = text.length - 1; i >= 0 && text[i] === ch; i--) n++
  else for (let i = 0; i < text.length && text[i] === ch; i++) n++
  return n
}

/** Decorations of the constructs that overlap the given ranges. */
export function buildPreviewDecorations(state: EditorState, ranges: readonly { from: number; to: number }[]): DecorationSet {
  const out: Range<Decoration>[] = []
  const doc = state.doc
  const cursorLine = doc.lineAt(state.selection.main.head).number
  const seen = new Set<string>()
  const tree = syntaxTree(state)

  // A marker range: faint on the cursor's line, hidden elsewhere (never across a line break).
  const marker = (from: number, to: number, onCursor: boolean) => {
    if (to <= from) return
    if (onCursor) out.push(faint.range(from, to))
    else if (!doc.sliceString(from, to).includes('\n')) out.push(hidden.range(from, to))
  }

  for (const { from: rf, to: rt } of ranges) {
    tree.iterate({
      from: rf,
      to: rt,
      enter: (node) => {
        const { from, to, name } = node
        const key = `${from}:${to}:${name}`
        if (seen.has(key)) return
        seen.add(key)
        const whole = WHOLE[name]
        if (whole) {
          if (to > from) out.push(whole.range(from, to))
          return
        }
        const onCursor = doc.lineAt(from).number === cursorLine
        if (name === 'Emphasis' || name === 'StrongEmphasis') {
          const text = doc.sliceString(from, to)
          const cls = name === 'Emphasis' ? italic : bold
          const ch = text[0]
          if (ch !== '*' && ch !== '_') {
            out.push(cls.range(from, to))
            return
          }
          const k = Math.min(runLength(text, ch, false), runLength(text, ch, true), name === 'Emphasis' ? 1 : 2)
          marker(from, from + k, onCursor)
          if (to - k > from + k) out.push(cls.range(from + k, to - k))
          marker(to - k, to, onCursor)
          return
        }
        if (name === 'InlineCode') {
          const text = doc.sliceString(from, to)
          if (text.length >= 2 && text[0] === '`' && text[text.length - 1] === '`') {
            marker(from, from + 1, onCursor)
            if (to - 1 > from + 1) out.push(code.range(from + 1, to - 1))
            marker(to - 1, to, onCursor)
          }
          return
        }
        if (name === 'Link') {
          const text = doc.sliceString(from, to)
          const close = text.indexOf(']', 1)
          if (text[0] !== '[' || close < 0 || text[close + 1] !== '(') return
          const last = text.lastIndexOf(')')
          if (last <= close + 1) return
          marker(from, from + 1, onCursor)
          if (close > 1) out.push(linkText.range(from + 1, from + close))
          marker(from + close, from + last + 1, onCursor)
          return
        }
        if (name === 'Image') {
          // The image's text shows faint on the cursor's line (so the
          // description can be typed) and is hidden elsewhere.
          marker(from, to, onCursor)
          return false
        }
        if (/^ATXHeading[1-6]$/.test(name)) {
          const text = doc.sliceString(from, to)
          const m = /^#{1,6}[ \t]*/.exec(text)
          if (m) marker(from, from + m[0].length, onCursor)
          if (to > from) out.push(heading.range(from, to))
        }
      },
    })
  }
  return Decoration.set(out, true)
}

/** The live-preview view extension. */
export const markdownPreview = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet
    constructor(view: EditorView) {
      this.decorations = buildPreviewDecorations(view.state, view.visibleRanges)
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.selectionSet || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state))
        this.decorations = buildPreviewDecorations(u.state, u.view.visibleRanges)
    }
  },
  { decorations: (v) => v.decorations },
)
