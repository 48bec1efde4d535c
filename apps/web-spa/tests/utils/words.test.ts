// The page's Chinese words, read from its source: what every text shown to a
// user must hold to (full-width punctuation after Chinese, one name per
// thing), checked over every file so a new text cannot slip past.

import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { describe, expect, it } from 'vitest'

const SRC = join(process.cwd(), 'src')

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return sourceFiles(path)
    return /\.(ts|tsx)$/.test(name) ? [path] : []
  })
}

/** Each line of the page's code with its place, leaving out comments and the console's lines (for developers, not shown). */
function shownLines(): { at: string; text: string }[] {
  return sourceFiles(SRC).flatMap((path) =>
    readFileSync(path, 'utf8')
      .split('\n')
      .map((text, i) => ({ at: `${relative(SRC, path)}:${i + 1}`, text }))
      .filter(({ text }) => !/^\s*(\/\/|\/?\*)/.test(text) && !text.includes('console.')),
  )
}

// Chinese object keys of a code table, not texts.
const CODE_TABLES = new Set(['features/projects/projectStageColor.ts'])

describe('the words the page shows', () => {
  const lines = shownLines()

  it('puts a full-width colon after Chinese, never an ASCII one', () => {
    const found = lines
      .filter(({ at }) => !CODE_TABLES.has(at.replace(/:\d+$/, '')))
      .filter(({ text }) => /[\u3400-\u9fff\uff00-\uffef）」》]:/.test(text))
      .map(({ at, text }) => `${at}: ${text.trim()}`)
    expect(found).toEqual([])
  })

  it.each([
    ['关联图', 'the relationship graph is 关系图 everywhere'],
    ['&lt;name&gt;', 'a file is named in words, not as a placeholder'],
  ])('never says %s: %s', (word) => {
    expect(lines.filter(({ text }) => text.includes(word)).map(({ at }) => at)).toEqual([])
  })
})
