// Taking a note changed elsewhere (another device's edit a sync pass brought)
// into the draft open on the note page: a three-way merge of the draft
// against the note as the page last read or saved it.  What only one side
// changed holds; where both changed the same lines of the body, both
// versions stay, one after the other, and the page says so; a title both
// changed keeps the typed one and the page names the other.  Nothing either
// side wrote is dropped.

import { diffArrays } from 'diff'
import type { NoteEntityLink } from '../../lib/adapter'
import { storedTitle } from './notes'

export interface NoteText {
  title: string
  body: string
  links: NoteEntityLink[]
}

export interface NoteMerge {
  /** The draft with the other side's changes in it. */
  draft: NoteText
  /** Lines of the body both sides changed, kept both ways (none: 0). */
  keptBoth: number
  /** The other side's title, when both changed the title differently (the typed one holds). */
  otherTitle: string | null
}

const linkKey = (l: NoteEntityLink) => `${l.entity_type}:${l.entity_id}`

/** The lines of a text, each with its line break (the last one perhaps without). */
function lines(text: string): string[] {
  return text.match(/[^\n]*\n|[^\n]+$/g) ?? []
}

/** Lines of `base` from `start` to `end` replaced by `lines`. */
interface Hunk {
  start: number
  end: number
  lines: string[]
}

/**
 * Past this many changed lines a diff stops looking for the fewest changes
 * and takes what differs between the common start and end as one change:
 * coarser, never wrong, and a page of a few thousand repeated lines (blank
 * lines, a code block) never stalls the editor.
 */
const MOST_EDITS = 2000

/** What turns `base` into `other`, as hunks in the order of `base`. */
function hunks(base: string[], other: string[]): Hunk[] {
  let head = 0
  while (head < base.length && head < other.length && base[head] === other[head]) head++
  let tail = 0
  while (tail < base.length - head && tail < other.length - head && base[base.length - 1 - tail] === other[other.length - 1 - tail]) tail++
  const from = base.slice(head, base.length - tail)
  const to = other.slice(head, other.length - tail)
  if (from.length === 0 && to.length === 0) return []
  const parts = diffArrays(from, to, { maxEditLength: MOST_EDITS })
  if (!parts) return [{ start: head, end: base.length - tail, lines: to }]
  const out: Hunk[] = []
  let at = head
  let open: Hunk | null = null
  for (const part of parts) {
    if (!part.added && !part.removed) {
      if (open) out.push(open)
      open = null
      at += part.value.length
      continue
    }
    open ??= { start: at, end: at, lines: [] }
    if (part.removed) {
      at += part.value.length
      open.end = at
    } else open.lines.push(...part.value)
  }
  if (open) out.push(open)
  return out
}

/** `base` from `start` to `end` with the hunks in it applied. */
function applied(base: string[], start: number, end: number, changes: Hunk[]): string[] {
  const out: string[] = []
  let at = start
  for (const h of changes) {
    out.push(...base.slice(at, h.start), ...h.lines)
    at = h.end
  }
  out.push(...base.slice(at, end))
  return out
}

/** The body: the other side's changes put into the typed text; both versions of a place both changed. */
export function mergeBody(base: string, mine: string, theirs: string): { body: string; keptBoth: number } {
  if (theirs === base || theirs === mine) return { body: mine, keptBoth: 0 }
  if (mine === base) return { body: theirs, keptBoth: 0 }
  const o = lines(base)
  const all = [
    ...hunks(o, lines(mine)).map((h) => ({ ...h, mine: true })),
    ...hunks(o, lines(theirs)).map((h) => ({ ...h, mine: false })),
  ].sort((x, y) => x.start - y.start || x.end - y.end)
  let keptBoth = 0
  const out: string[] = []
  const endLine = (part: string[]) => {
    // A block put after another starts on a line of its own.
    const last = part[part.length - 1]
    return last !== undefined && !last.endsWith('\n') ? [...part.slice(0, -1), `${last}\n`] : part
  }
  let at = 0
  let i = 0
  while (i < all.length) {
    // Changes that overlap or touch make one region.
    const start = all[i].start
    let end = all[i].end
    let j = i + 1
    while (j < all.length && all[j].start <= end) end = Math.max(end, all[j++].end)
    const region = all.slice(i, j)
    i = j
    out.push(...o.slice(at, start))
    at = end
    const ours = region.filter((h) => h.mine)
    const other = region.filter((h) => !h.mine)
    const a = applied(o, start, end, ours)
    const b = applied(o, start, end, other)
    if (ours.length === 0) out.push(...b)
    else if (other.length === 0 || a.join('') === b.join('')) out.push(...a)
    else {
      keptBoth++
      out.push(...endLine(a), ...b)
    }
  }
  out.push(...o.slice(at))
  return { body: out.join(''), keptBoth }
}

/** The links: the other side's putting on and taking off, over the typed ones. */
export function mergeLinks(base: NoteEntityLink[], mine: NoteEntityLink[], theirs: NoteEntityLink[]): NoteEntityLink[] {
  const had = new Set(base.map(linkKey))
  const theirKeys = new Set(theirs.map(linkKey))
  const out = mine.filter((l) => !had.has(linkKey(l)) || theirKeys.has(linkKey(l)))
  const keys = new Set(out.map(linkKey))
  for (const l of theirs) {
    if (!had.has(linkKey(l)) && !keys.has(linkKey(l))) {
      out.push(l)
      keys.add(linkKey(l))
    }
  }
  return out
}

/** The draft (`mine`) with what changed from `base` to `theirs` taken in. */
export function mergeNote(base: NoteText, mine: NoteText, theirs: NoteText): NoteMerge {
  const { body, keptBoth } = mergeBody(base.body, mine.body, theirs.body)
  const baseTitle = storedTitle(base.title)
  const mineChanged = storedTitle(mine.title) !== baseTitle
  const theirsChanged = storedTitle(theirs.title) !== baseTitle
  const title = mineChanged ? mine.title : theirs.title
  const otherTitle = mineChanged && theirsChanged && storedTitle(mine.title) !== storedTitle(theirs.title) ? theirs.title : null
  return { draft: { title, body, links: mergeLinks(base.links, mine.links, theirs.links) }, keptBoth, otherTitle }
}

/** A change of a text: the characters from `from` to `to` replaced by `insert`. */
export interface TextChange {
  from: number
  to: number
  insert: string
}

/**
 * The changes that turn `from` into `to`, line by line, at the places they
 * differ: put into an editor, they leave its caret where it was in every
 * line they do not touch.
 */
export function lineChanges(from: string, to: string): TextChange[] {
  if (from === to) return []
  const before = lines(from)
  const starts = [0]
  for (const l of before) starts.push(starts[starts.length - 1] + l.length)
  return hunks(before, lines(to)).map((h) => ({ from: starts[h.start], to: starts[h.end], insert: h.lines.join('') }))
}
