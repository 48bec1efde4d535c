// Texts too large or too oddly shaped to show whole: the rendered preview
// shows their first part, and the editor a read-only first part, with words
// saying so.  Bytes alone do not decide it: a megabyte of short list lines
// is 75,000 list items to lay out, a megabyte on one line one paragraph the
// web view must break into lines.

/** The preview renders at most this many lines… */
export const PREVIEW_MAX_LINES = 3_000
/** …and at most this many characters. */
export const PREVIEW_MAX_CHARS = 150_000

/** The editor takes a text of at most this many characters… */
export const SAFE_TOTAL_CHARS = 10_000_000
/** …whose lines hold at most this many characters each. */
export const SAFE_LINE_CHARS = 100_000

/** A read-only text too large for the editor shows at most this many characters. */
export const READ_ONLY_MAX_CHARS = 200_000

/** The first part of a text: what is shown, and what of the whole it leaves out. */
export interface TextCut {
  shown: string
  /** Whether anything was left out. */
  cut: boolean
  /** Whether the cut falls between lines (else inside one over-long line). */
  byLines: boolean
  /** Whole lines shown, and lines in the whole text. */
  shownLines: number
  totalLines: number
}

function countLines(text: string): number {
  if (text === '') return 0
  let n = 1
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) n++
  return n
}

/**
 * The text's first `maxLines` lines, and no more than `maxChars` characters
 * of them: cut after the last whole line inside the bounds, or inside the
 * first line when that one alone is longer (never between the halves of a
 * surrogate pair).
 */
export function cutText(text: string, maxLines: number, maxChars: number): TextCut {
  let end = 0
  let lines = 0
  while (lines < maxLines) {
    const nl = text.indexOf('\n', end)
    if (nl < 0) {
      if (text.length <= maxChars) end = text.length
      break
    }
    if (nl + 1 > maxChars) break
    lines++
    end = nl + 1
  }
  if (end >= text.length) {
    const total = countLines(text)
    return { shown: text, cut: false, byLines: true, shownLines: total, totalLines: total }
  }
  const byLines = end > 0
  if (!byLines) {
    const code = text.charCodeAt(maxChars - 1)
    end = code >= 0xd800 && code <= 0xdbff ? maxChars - 1 : maxChars
  }
  return { shown: text.slice(0, end), cut: true, byLines, shownLines: lines, totalLines: countLines(text) }
}

/** What the preview renders of a text. */
export function previewCut(text: string): TextCut {
  return cutText(text, PREVIEW_MAX_LINES, PREVIEW_MAX_CHARS)
}

/** What a read-only view of a text too large for the editor shows. */
export function readOnlyCut(text: string): TextCut {
  return cutText(text, Number.MAX_SAFE_INTEGER, READ_ONLY_MAX_CHARS)
}

/** Whether the editor can take the text: a bounded length, and no line above the line bound. */
export function isEditorSafe(text: string): boolean {
  if (text.length > SAFE_TOTAL_CHARS) return false
  let start = 0
  for (;;) {
    const nl = text.indexOf('\n', start)
    const end = nl < 0 ? text.length : nl
    if (end - start > SAFE_LINE_CHARS) return false
    if (nl < 0) return true
    start = nl + 1
  }
}

const figure = (n: number) => n.toLocaleString('en-US')

/** The words beside a cut text: how much of the whole is shown ("预览只显示前 3,000 行（全文 75,000 行）"). */
export function cutWords(c: TextCut, what: string, totalChars: number): string {
  return c.byLines
    ? `${what}只显示前 ${figure(c.shownLines)} 行（全文 ${figure(c.totalLines)} 行）`
    : `${what}只显示前 ${figure(c.shown.length)} 个字符（全文 ${figure(totalChars)} 个字符）`
}
