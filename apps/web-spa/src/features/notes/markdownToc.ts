// Headings of a Markdown text, for outlines and heading ids.

export interface TocHeading {
  level: 1 | 2 | 3
  text: string
  /** 0-based line index in the text. */
  line: number
}

/** Id of a heading: lower case, blanks to "-", only a–z, 0–9, "_", "-" and CJK ideographs kept. */
export function slugifyHeading(text: string): string {
  return text
    .toLowerCase()
    .replace(/\s+/g, '-')
    .replace(/[^a-z0-9_\-\u4e00-\u9fff\u3400-\u4dbf]/g, '')
}

const HEADING = /^(#{1,3})\s+(.*?)(?:\s+#+)?\s*$/
const FENCE = /^\s*```/

/** ATX headings of level 1 to 3 outside fenced code, with their lines. */
export function parseTocHeadings(content: string): TocHeading[] {
  if (!content) return []
  const out: TocHeading[] = []
  let inFence = false
  const lines = content.split('\n')
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]
    if (FENCE.test(line)) {
      inFence = !inFence
      continue
    }
    if (inFence) continue
    const m = HEADING.exec(line)
    if (!m) continue
    const text = m[2].replace(/\s+#+$/, '').trimEnd()
    if (text === '' || /^#+$/.test(text)) continue
    out.push({ level: m[1].length as 1 | 2 | 3, text, line: i })
  }
  return out
}
