// Taking a note changed elsewhere (another device's edit a sync pass brought)
// into the draft open on the note page: a three-way merge of the draft
// against the note as the page last read or saved it.  What only one side
// changed holds; where both changed the same lines of the body, both
// versions stay, one after the other, and the page says so; a title both
// changed keeps the typed one and the page names the other.  Nothing either
// side wrote is dropped.

import { diff3Merge, diffPatch } from 'node-diff3'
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

/** The body: the other side's changes put into the typed text; both versions of a place both changed. */
export function mergeBody(base: string, mine: string, theirs: string): { body: string; keptBoth: number } {
  if (theirs === base || theirs === mine) return { body: mine, keptBoth: 0 }
  if (mine === base) return { body: theirs, keptBoth: 0 }
  let keptBoth = 0
  const out: string[] = []
  const endLine = (part: string[]) => {
    // A block put after another starts on a line of its own.
    const last = part[part.length - 1]
    return last !== undefined && !last.endsWith('\n') ? [...part.slice(0, -1), `${last}\n`] : part
  }
  for (const region of diff3Merge(lines(mine), lines(base), lines(theirs), { excludeFalseConflicts: true })) {
    if (region.ok) out.push(...region.ok)
    else if (region.conflict) {
      keptBoth++
      const { a, b } = region.conflict
      out.push(...endLine(a), ...b)
    }
  }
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
  const after = lines(to)
  const starts = [0]
  for (const l of before) starts.push(starts[starts.length - 1] + l.length)
  return diffPatch(before, after).map(({ buffer1, buffer2 }) => ({
    from: starts[buffer1.offset],
    to: starts[buffer1.offset + buffer1.length],
    insert: buffer2.chunk.join(''),
  }))
}
