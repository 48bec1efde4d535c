// A Markdown text cut into top-level blocks that render alone exactly as they
// do inside the whole text, so that a preview can render again only the
// blocks an edit touched and leave the rest of its DOM alone.
//
// A cut is made only before a line that follows a blank line, outside fenced
// code, and that starts in the first column with something other than a list
// marker: such a line always starts a new top-level block, and nothing before
// it reaches past the blank line.  Two things can reach across blocks and are
// not cut at all: link reference definitions ("[label]: address", used from
// anywhere in the text), so a text holding "]:" stays one block; and fences
// indented by a list item, whose end a line scan cannot tell, so the text
// from such a fence on stays one block.

const FENCE = /^( {0,3})(`{3,}|~{3,})(.*)$/
const CLOSING_FENCE = /^ {0,3}(`{3,}|~{3,})[ \t]*$/
// Lines that may continue the block before a blank line: indented ones and list items.
const CONTINUES = /^(?:[ \t]|[-+*](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$))/
const BLANK = /^[ \t]*$/

/** The text's top-level blocks, in order; joined they give the text back. */
export function splitMarkdownBlocks(text: string): string[] {
  if (text === '') return []
  if (text.includes(']:')) return [text]
  const blocks: string[] = []
  let start = 0
  let fence: { ch: string; len: number } | null = null
  let prevBlank = false
  let pos = 0
  while (pos < text.length) {
    const nl = text.indexOf('\n', pos)
    const end = nl < 0 ? text.length : nl
    const line = text.slice(pos, end)
    if (fence) {
      const m = CLOSING_FENCE.exec(line)
      if (m && m[1][0] === fence.ch && m[1].length >= fence.len) fence = null
      prevBlank = false
    } else {
      const blank = BLANK.test(line)
      if (prevBlank && !blank && pos > start && !CONTINUES.test(line)) {
        blocks.push(text.slice(start, pos))
        start = pos
      }
      const m = FENCE.exec(line)
      if (m && !(m[2][0] === '`' && m[3].includes('`'))) {
        // An indented fence may belong to a list item: no cuts from here on.
        if (m[1].length > 0) break
        fence = { ch: m[2][0], len: m[2].length }
      }
      prevBlank = blank
    }
    pos = end + 1
  }
  blocks.push(text.slice(start))
  return blocks
}

/** A block on screen: its source and the top-level nodes its HTML made. */
export interface ShownBlock {
  source: string
  nodes: Node[]
}

const SEPARATOR = 'md-block'

/**
 * Brings the host's content from the shown blocks to the given sources:
 * blocks kept at the start and at the end stay as they are, the ones between
 * are replaced by nodes made from their HTML (`html` answers it for all of
 * them at once, in order).  Answers the blocks now shown.
 */
export function patchBlocks(
  host: HTMLElement,
  shown: readonly ShownBlock[],
  sources: readonly string[],
  html: (sources: string[]) => string[],
): ShownBlock[] {
  let head = 0
  while (head < shown.length && head < sources.length && shown[head].source === sources[head]) head++
  let tail = 0
  while (
    tail < shown.length - head &&
    tail < sources.length - head &&
    shown[shown.length - 1 - tail].source === sources[sources.length - 1 - tail]
  )
    tail++
  const kept = shown.slice(shown.length - tail)
  for (const b of shown.slice(head, shown.length - tail)) for (const n of b.nodes) if (n.parentNode === host) host.removeChild(n)
  const fresh = sources.slice(head, sources.length - tail)
  const added: ShownBlock[] = fresh.map((source) => ({ source, nodes: [] }))
  if (fresh.length > 0) {
    // One parse for all new blocks, told apart by comments of our own
    // between them (each block's HTML is complete, sanitised markup).
    const tpl = document.createElement('template')
    tpl.innerHTML = html(fresh).join(`<!--${SEPARATOR}-->`)
    let i = 0
    for (const n of [...tpl.content.childNodes]) {
      if (n.nodeType === Node.COMMENT_NODE && (n as Comment).data === SEPARATOR) {
        tpl.content.removeChild(n)
        i++
      } else added[Math.min(i, added.length - 1)].nodes.push(n)
    }
    const anchor = kept.find((b) => b.nodes.length > 0)?.nodes[0] ?? null
    host.insertBefore(tpl.content, anchor)
  }
  return [...shown.slice(0, head), ...added, ...kept]
}
