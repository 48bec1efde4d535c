// Taking a note changed elsewhere (another device's edit a sync pass brought)
// into the draft open on the note page: a three-way merge of the draft
// against the note as the page last read or saved it.  What only one side
// changed holds; where both changed the same lines of the body, both
// versions stay, one after the other, and the page says so; a title both
// changed keeps the typed one and the page names the other.  Nothing either
// side wrote is dropped.  The backend merges a save with the text stored
// meanwhile by the same rules (src/util/text_merge.cpp); both pass the case
// table in tests/data/text-merge/cases.json.
//
// The rules (the same words head src/util/text_merge.hpp):
//
// - Lines.  A text is cut into lines after each line feed; a line's words
//   are what stands before its break ("\r\n" or "\n", the "\r" belongs to
//   the break).  Lines are compared by their words only: a line whose break
//   went from CRLF to LF is not a changed line.  A last line without a
//   break merges as if it had one: adding a line after it, or a break, is
//   no change of that line, so there is no false conflict and no doubled
//   last line.  Any bytes are words, NULs included: every text merges.
// - Changes.  Each side's changes against the base are found line by line
//   (the fewest lines taken out and put in; past 2,000 such lines, or a
//   bounded amount of work, all that differs between the common start and
//   end counts as one change).  A change replaces a run of base lines
//   (perhaps none: lines put in between two).
// - One place.  Changes of the two sides are at one place when their base
//   lines overlap, or when both put lines in at the same point (or one puts
//   them in strictly inside the lines the other replaced).  Neighbouring
//   lines are different places: a line changed on one side and the next one
//   on the other both hold; lines put in just before or after lines the
//   other side changed hold beside them, in base order.
// - A place only one side changed takes that side's lines; a place both
//   changed alike takes them once.
// - Both kept.  A place both changed differently keeps both: `first`'s
//   version of the place, then `second`'s, each whole; only lines some side
//   changed are in a place, so no unchanged neighbour stands twice.  When
//   the two versions are paragraphs of their own (the line before the place
//   is blank, the line after it is blank or there is none, and neither
//   version ends or starts, where they meet, with a blank line), one blank
//   line sets them apart.
// - Whose first.  `first` is the caller's choice and the only thing that
//   decides the order, never which side is this device's: every device
//   merging the same two copies in the same order gets the same text.  A
//   save puts the text stored meanwhile first and the typed text after; the
//   note page puts its typed draft first and the text a pass brought after;
//   a sync pass puts the earlier change first.  An
//   emptied side is a change like any other: it stands where the other side
//   did not change the lines, and against a changed place the other side's
//   version is what remains.
// - Breaks.  A line that stands in all three keeps the break a side changed
//   it to (`first`'s when both did); a line taken from a side keeps that
//   side's break; a line that is not the last gets "\n" when it had none.
//   A moved line is a line taken out at one point and put in at another:
//   each holds as any change does.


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
  /** Places of the body both sides changed, kept both ways (none: 0). */
  keptBoth: number
  /** The other side's title, when both changed the title differently (the typed one holds). */
  otherTitle: string | null
}

const linkKey = (l: NoteEntityLink) => `${l.entity_type}:${l.entity_id}`

/** Past this many lines taken out and put in, a side's change is taken as one. */
const MOST_EDITS = 2000
/** Past this many steps of the search, likewise (many equal lines never stall the page). */
const MOST_STEPS = 20_000_000

interface Line {
  words: string
  /** '\n', '\r\n', or '' (a last line without a break). */
  end: string
}

function linesOf(text: string): Line[] {
  const out: Line[] = []
  let at = 0
  while (at < text.length) {
    const feed = text.indexOf('\n', at)
    if (feed < 0) {
      out.push({ words: text.slice(at), end: '' })
      break
    }
    const wordsEnd = feed > at && text[feed - 1] === '\r' ? feed - 1 : feed
    out.push({ words: text.slice(at, wordsEnd), end: text.slice(wordsEnd, feed + 1) })
    at = feed + 1
  }
  return out
}

const blank = (words: string) => /^[ \t]*$/.test(words)

/** Base lines [baseFrom, baseTo) replaced by the side's [sideFrom, sideTo). */
interface Hunk {
  baseFrom: number
  baseTo: number
  sideFrom: number
  sideTo: number
}

/** A run of equal lines of the fewest-changes path: a[x..x+length) = b[y..y+length). */
interface Run {
  x: number
  y: number
  length: number
}

/** The runs of equal lines from a to b (both without their common start and end), in order; null past the bounds. */
function equalRuns(a: Int32Array, b: Int32Array): Run[] | null {
  const n = a.length
  const m = b.length
  const most = Math.min(n + m, MOST_EDITS)
  const off = most + 1
  const v = new Int32Array(2 * most + 3).fill(-1)
  // The furthest points of each round before it (round d keeps the
  // diagonals -d..d of the round before), to walk the path back.
  const trace: Int32Array[] = []
  let steps = 0
  // The move into diagonal k at round d: from k+1 (a line put in) or k-1
  // (a line taken out), whichever reaches further inside the grid (a tie
  // goes to k+1); -1 when neither does.  `at(k)` reads the round before.
  const choose = (at: (k: number) => number, d: number, k: number): { x: number; down: boolean } => {
    let best = -1
    let down = false
    if (k - 1 >= -(d - 1) && at(k - 1) >= 0 && at(k - 1) + 1 <= n) best = at(k - 1) + 1
    if (k + 1 <= d - 1 && at(k + 1) >= 0 && at(k + 1) - k <= m && at(k + 1) >= best) {
      best = at(k + 1)
      down = true
    }
    return { x: best, down }
  }
  const current = (k: number) => v[off + k]
  for (let d = 0; d <= most; d++) {
    trace.push(v.slice(off - d, off + d + 1))
    for (let k = -d; k <= d; k += 2) {
      let x = 0
      if (d > 0) {
        x = choose(current, d, k).x
        if (x < 0) {
          v[off + k] = -1
          steps++
          continue
        }
      }
      let y = x - k
      steps++
      while (x < n && y < m && a[x] === b[y]) {
        x++
        y++
        steps++
      }
      v[off + k] = x
      if (x !== n || y !== m) continue
      // Found: walk back from (n, m), round by round.
      const runs: Run[] = []
      for (let back = d; back >= 0; back--) {
        const kk = x - y
        if (back > 0) {
          // The round's starting values, indexed by diagonal.
          const prev = trace[back]
          const at = (i: number) => prev[i + back]
          const { x: reached, down } = choose(at, back, kk)
          // The step itself: a line put in or taken out.
          const startX = down ? at(kk + 1) : at(kk - 1)
          const startY = startX - (down ? kk + 1 : kk - 1)
          if (x > reached) runs.push({ x: reached, y: reached - kk, length: x - reached })
          x = startX
          y = startY
        } else {
          if (x > 0) runs.push({ x: 0, y: 0, length: x })
          x = 0
          y = 0
        }
      }
      return runs.reverse()
    }
    if (steps > MOST_STEPS) return null
  }
  return null
}

/** What turns `base` into `side`, as hunks in the order of `base`. */
function hunks(base: Int32Array, side: Int32Array): Hunk[] {
  const nb = base.length
  const ns = side.length
  let head = 0
  while (head < nb && head < ns && base[head] === side[head]) head++
  let tail = 0
  while (tail < nb - head && tail < ns - head && base[nb - 1 - tail] === side[ns - 1 - tail]) tail++
  const n = nb - head - tail
  const m = ns - head - tail
  if (n === 0 && m === 0) return []
  const whole: Hunk = { baseFrom: head, baseTo: head + n, sideFrom: head, sideTo: head + m }
  if (n === 0 || m === 0) return [whole]
  const runs = equalRuns(base.subarray(head, head + n), side.subarray(head, head + m))
  if (!runs) return [whole]
  const out: Hunk[] = []
  let x = 0
  let y = 0
  for (const r of runs) {
    if (r.x > x || r.y > y) out.push({ baseFrom: head + x, baseTo: head + r.x, sideFrom: head + y, sideTo: head + r.y })
    x = r.x + r.length
    y = r.y + r.length
  }
  if (n > x || m > y) out.push({ baseFrom: head + x, baseTo: head + n, sideFrom: head + y, sideTo: head + m })
  return out
}

/** Texts as numbers, one per distinct text, the same number for the same text in every list. */
function numbered(lists: string[][]): Int32Array[] {
  const known = new Map<string, number>()
  return lists.map((list) =>
    Int32Array.from(list, (t) => {
      let id = known.get(t)
      if (id === undefined) {
        id = known.size
        known.set(t, id)
      }
      return id
    }),
  )
}

/** The merge of the changes `first` and `second` each made to `base`, by the rules above. */
export function mergeLines(base: string, first: string, second: string): { text: string; keptBoth: number } {
  if (first === second || second === base) return { text: first, keptBoth: 0 }
  if (first === base) return { text: second, keptBoth: 0 }
  const o = linesOf(base)
  const lines = [linesOf(first), linesOf(second)]
  const [baseIds, ...ids] = numbered([o, ...lines].map((ls) => ls.map((l) => l.words)))
  const all = [0, 1]
    .flatMap((side) => hunks(baseIds, ids[side]).map((h) => ({ h, side })))
    .sort((x, y) => x.h.baseFrom - y.h.baseFrom || x.h.baseTo - y.h.baseTo || x.side - y.side)
  const out: Line[] = []
  // A side's line index less the base's, before the next place.
  const delta = [0, 0]
  const unchanged = (from: number, to: number) => {
    for (let b = from; b < to; b++) {
      const mine = lines[0][b + delta[0]]
      const theirs = lines[1][b + delta[1]]
      out.push({ words: o[b].words, end: mine.end !== o[b].end ? mine.end : theirs.end })
    }
  }
  let keptBoth = 0
  let at = 0
  let i = 0
  while (i < all.length) {
    const from = all[i].h.baseFrom
    let to = all[i].h.baseTo
    const has = [false, false]
    let j = i
    while (j < all.length && (j === i || all[j].h.baseFrom < to || (from === to && all[j].h.baseFrom === from && all[j].h.baseTo === from))) {
      to = Math.max(to, all[j].h.baseTo)
      has[all[j].side] = true
      j++
    }
    unchanged(at, from)
    // Each side's version of the place.
    const span = [0, 1].map((s) => {
      const start = from + delta[s]
      for (let k = i; k < j; k++) if (all[k].side === s) delta[s] += all[k].h.sideTo - all[k].h.sideFrom - (all[k].h.baseTo - all[k].h.baseFrom)
      return [start, to + delta[s]]
    })
    const put = (s: number) => {
      for (let k = span[s][0]; k < span[s][1]; k++) out.push(lines[s][k])
    }
    const alike =
      span[0][1] - span[0][0] === span[1][1] - span[1][0] &&
      ids[0].subarray(span[0][0], span[0][1]).every((id, k) => id === ids[1][span[1][0] + k])
    if (!has[1] || (has[0] && alike)) put(0)
    else if (!has[0]) put(1)
    else {
      keptBoth++
      const beforeBlank = out.length > 0 && blank(out[out.length - 1].words)
      put(0)
      const both = span[0][1] > span[0][0] && span[1][1] > span[1][0]
      if (
        both &&
        beforeBlank &&
        (to === o.length || blank(o[to].words)) &&
        !blank(lines[0][span[0][1] - 1].words) &&
        !blank(lines[1][span[1][0]].words)
      )
        out.push({ words: '', end: '\n' })
      put(1)
    }
    at = to
    i = j
  }
  unchanged(at, o.length)
  const text = out.map((l, k) => l.words + (l.end === '' && k + 1 < out.length ? '\n' : l.end)).join('')
  return { text, keptBoth }
}

/** The body: the other side's changes put into the typed text (the typed version first where both changed a place). */
export function mergeBody(base: string, mine: string, theirs: string): { body: string; keptBoth: number } {
  const { text, keptBoth } = mergeLines(base, mine, theirs)
  return { body: text, keptBoth }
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
 * The changes that turn `from` into `to`, line by line (each line with its
 * break), at the places they differ: put into an editor, they leave its
 * caret where it was in every line they do not touch.
 */
export function lineChanges(from: string, to: string): TextChange[] {
  if (from === to) return []
  const whole = (text: string) => linesOf(text).map((l) => l.words + l.end)
  const before = whole(from)
  const after = whole(to)
  const starts = [0]
  for (const l of before) starts.push(starts[starts.length - 1] + l.length)
  const [a, b] = numbered([before, after])
  return hunks(a, b).map((h) => ({ from: starts[h.baseFrom], to: starts[h.baseTo], insert: after.slice(h.sideFrom, h.sideTo).join('') }))
}
