// Editing commands of the Markdown editor, on a CodeMirror view.  Each
// returns false (and changes nothing) when it does not apply, so that its
// key falls through to the other bindings.

import { EditorSelection } from '@codemirror/state'
import type { EditorView } from '@codemirror/view'

export type ToolbarAction =
  | { kind: 'wrap'; before: string; after?: string }
  | { kind: 'line'; text: string }
  | { kind: 'lineApply'; prefix: string }
  | { kind: 'link' }
  | { kind: 'codeBlock' }
  | { kind: 'image' }
  | { kind: 'table' }
  | { kind: 'clearFormatting' }

/** Removes markers directly around the main selection when both are there. */
function unwrap(view: EditorView, before: string, after: string): boolean {
  const { from, to } = view.state.selection.main
  const doc = view.state.doc
  const b = before.length
  const a = after.length
  if (from - b < 0 || to + a > doc.length || doc.sliceString(from - b, from) !== before || doc.sliceString(to, to + a) !== after)
    return false
  view.dispatch({
    changes: [
      { from: from - b, to: from },
      { from: to, to: to + a },
    ],
    selection: EditorSelection.single(from - b, to - b),
    userEvent: 'input.format',
  })
  return true
}

/** Wraps the main selection in markers, or removes markers that directly surround it. */
export function toggleWrap(view: EditorView, before: string, after: string = before): boolean {
  const { state } = view
  if (state.readOnly) return false
  const { from, to } = state.selection.main
  const doc = state.doc
  if (unwrap(view, before, after)) return true
  const b = before.length
  view.dispatch({
    changes: { from, to, insert: before + doc.sliceString(from, to) + after },
    selection: EditorSelection.single(from + b, to + b),
    userEvent: 'input.format',
  })
  return true
}

const CLEARABLE = ['**', '~~', '`', '==', '*']

/** Removes one pair of formatting markers directly around a non-empty selection. */
export function clearFormatting(view: EditorView): boolean {
  const { state } = view
  const { empty } = state.selection.main
  if (state.readOnly || empty) return false
  for (const m of CLEARABLE) if (unwrap(view, m, m)) return true
  return false
}

/** Toggles a literal prefix at the start of the cursor's line. */
export function lineApply(view: EditorView, prefix: string): boolean {
  const { state } = view
  if (state.readOnly) return false
  const line = state.doc.lineAt(state.selection.main.head)
  const changes = line.text.startsWith(prefix)
    ? { from: line.from, to: line.from + prefix.length }
    : { from: line.from, insert: prefix }
  view.dispatch({ changes, userEvent: 'input.format' })
  return true
}

/** Inserts text at the start of the cursor's line; the cursor keeps its place in the line's text. */
export function lineInsert(view: EditorView, text: string): boolean {
  const { state } = view
  if (state.readOnly) return false
  const { anchor, head } = state.selection.main
  const line = state.doc.lineAt(head)
  view.dispatch({
    changes: { from: line.from, insert: text },
    selection: EditorSelection.single(anchor + (anchor >= line.from ? text.length : 0), head + text.length),
    userEvent: 'input',
  })
  return true
}

/** Removes the fences around the selected lines, or fences the selection. */
export function toggleCodeBlock(view: EditorView): boolean {
  const { state } = view
  if (state.readOnly) return false
  const doc = state.doc
  const { from, to, empty } = state.selection.main
  const first = doc.lineAt(from)
  const last = doc.lineAt(to)
  const above = first.number > 1 ? doc.line(first.number - 1) : null
  const below = last.number < doc.lines ? doc.line(last.number + 1) : null
  if (above && below && above.text.startsWith('```') && below.text.startsWith('```')) {
    view.dispatch({
      changes: [
        { from: above.from, to: above.to + 1 },
        { from: below.from - 1, to: below.to },
      ],
      userEvent: 'input.format',
    })
    return true
  }
  if (empty) {
    view.dispatch({
      changes: { from, insert: '```\n\n```\n' },
      selection: EditorSelection.cursor(from + 4),
      userEvent: 'input',
    })
    return true
  }
  const lead = from === first.from ? '' : '\n'
  const trail = to === last.to ? '' : '\n'
  const open = `${lead}\`\`\`\n`
  view.dispatch({
    changes: { from, to, insert: `${open}${doc.sliceString(from, to)}\n\`\`\`${trail}` },
    selection: EditorSelection.single(from + open.length, from + open.length + (to - from)),
    userEvent: 'input.format',
  })
  return true
}

/** A three-column table with a header and two empty rows. */
export function buildTable(): string {
  const body = '|     |     |     |\n'
  return `| 列1 | 列2 | 列3 |\n| --- | --- | --- |\n${body}${body}`
}

/** Inserts a table above the cursor line's text; the cursor ends on the last body row. */
export function insertTable(view: EditorView): boolean {
  const { state } = view
  if (state.readOnly) return false
  const line = state.doc.lineAt(state.selection.main.head)
  const table = buildTable()
  view.dispatch({
    changes: { from: line.from, insert: table },
    selection: EditorSelection.cursor(line.from + table.length - 1),
    userEvent: 'input',
  })
  view.focus()
  return true
}

/** Inserts image markup; with no selection the cursor waits for the description. */
export function insertImage(view: EditorView): boolean {
  const { state } = view
  if (state.readOnly) return false
  const { from, to, empty } = state.selection.main
  const text = `![${state.doc.sliceString(from, to)}](https://)`
  view.dispatch({
    changes: { from, to, insert: text },
    selection: EditorSelection.cursor(empty ? from + 2 : from + text.length),
    userEvent: 'input',
  })
  view.focus()
  return true
}

/** Exchanges the selected block of lines with the line above or below. */
export function moveSelectedLines(view: EditorView, dir: 'up' | 'down'): boolean {
  const { state } = view
  if (state.readOnly) return false
  const doc = state.doc
  const sel = state.selection.main
  const start = doc.lineAt(sel.from)
  const end = doc.lineAt(sel.to)
  const block = doc.sliceString(start.from, end.to)
  if (dir === 'up') {
    if (start.number === 1) return false
    const prev = doc.line(start.number - 1)
    const shift = -(prev.length + 1)
    view.dispatch({
      changes: { from: prev.from, to: end.to, insert: `${block}\n${prev.text}` },
      selection: EditorSelection.single(sel.anchor + shift, sel.head + shift),
      userEvent: 'move.line',
      scrollIntoView: true,
    })
    return true
  }
  if (end.number === doc.lines) return false
  const next = doc.line(end.number + 1)
  const shift = next.length + 1
  view.dispatch({
    changes: { from: start.from, to: next.to, insert: `${next.text}\n${block}` },
    selection: EditorSelection.single(sel.anchor + shift, sel.head + shift),
    userEvent: 'move.line',
    scrollIntoView: true,
  })
  return true
}

/** Runs one toolbar action. */
export function runToolbarAction(view: EditorView, action: ToolbarAction): boolean {
  switch (action.kind) {
    case 'wrap':
      return toggleWrap(view, action.before, action.after ?? action.before)
    case 'line':
      return lineInsert(view, action.text)
    case 'lineApply':
      return lineApply(view, action.prefix)
    case 'link':
      return toggleWrap(view, '[', '](https://)')
    case 'codeBlock':
      return toggleCodeBlock(view)
    case 'image':
      return insertImage(view)
    case 'table':
      return insertTable(view)
    case 'clearFormatting':
      return clearFormatting(view)
  }
}

export interface TextCounts {
  chinese: number
  words: number
  chars: number
  lines: number
}

const isAlnum = (c: number) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122)
// "_", "'" and "-" may stand inside a word.
const isWordInner = (c: number) => isAlnum(c) || c === 95 || c === 39 || c === 45

/**
 * The footer's counts in one pass without building match arrays (the text
 * may be a megabyte).  A word is a letter or digit, optionally followed by
 * letters, digits, "_", "'" or "-" and ending in a letter or digit: so every
 * maximal run of those characters that holds a letter or digit is one word.
 */
export function countText(text: string): TextCounts {
  let chinese = 0
  let words = 0
  let newlines = 0
  let inRun = false
  let runHasAlnum = false
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (isWordInner(c)) {
      if (!inRun) {
        inRun = true
        runHasAlnum = false
      }
      if (!runHasAlnum && isAlnum(c)) {
        runHasAlnum = true
        words++
      }
      continue
    }
    inRun = false
    if (c === 10) newlines++
    else if ((c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff)) chinese++
  }
  return { chinese, words, chars: text.length, lines: text === '' ? 0 : newlines + 1 }
}

export interface SlashChoice {
  key: string
  label: string
  hint?: string
  insert: string
  group: '标题' | '行内' | '区块'
}

export const SLASH_CHOICES: SlashChoice[] = [
  { key: 'h1', label: '一级标题', insert: '# 标题\n', group: '标题' },
  { key: 'h2', label: '二级标题', insert: '## 标题\n', group: '标题' },
  { key: 'h3', label: '三级标题', insert: '### 标题\n', group: '标题' },
  { key: 'b', label: '加粗', hint: 'Ctrl+B', insert: '**加粗**', group: '行内' },
  { key: 'i', label: '斜体', hint: 'Ctrl+I', insert: '*斜体*', group: '行内' },
  { key: 's', label: '删除线', hint: 'Ctrl+Shift+X', insert: '~~删除线~~', group: '行内' },
  { key: 'mark', label: '高亮', hint: 'Ctrl+Shift+H', insert: '==高亮==', group: '行内' },
  { key: 'code', label: '行内代码', hint: 'Ctrl+Shift+E', insert: '`代码`', group: '行内' },
  { key: 'link', label: '链接', hint: 'Ctrl+K', insert: '[文字](https://)', group: '行内' },
  { key: 'image', label: '图片', insert: '![描述](https://)', group: '行内' },
  { key: 'codeblock', label: '代码块', insert: '```\n\n```\n', group: '区块' },
  { key: 'quote', label: '引用', insert: '> 引用\n', group: '区块' },
  { key: 'ul', label: '无序列表', insert: '- 项目\n- 项目\n', group: '区块' },
  { key: 'ol', label: '有序列表', insert: '1. 项目\n2. 项目\n', group: '区块' },
  { key: 'check', label: '待办', insert: '- [ ] 待办\n', group: '区块' },
  { key: 'table', label: '表格', insert: buildTable(), group: '区块' },
  { key: 'divider', label: '分隔线', insert: '\n---\n', group: '区块' },
]

const SLASH = /(?:^|\s)\/(\w*)$/

/** The slash query before the cursor ("" for a bare slash), or null when no menu should open. */
export function slashQuery(lineBeforeCursor: string): string | null {
  const m = SLASH.exec(lineBeforeCursor)
  return m ? m[1] : null
}

/** Choices whose key contains the query; all of them when the query is empty or matches none. */
export function slashChoices(query: string): SlashChoice[] {
  const q = query.toLowerCase()
  const hits = SLASH_CHOICES.filter((c) => c.key.includes(q))
  return hits.length > 0 ? hits : SLASH_CHOICES
}
