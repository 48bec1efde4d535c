// Fuzz-style checks of the in-app address normaliser: random and mutated
// spellings of addresses, from a fixed seed so a failure repeats.  Whatever
// a link in content or a "from" says, what the page follows is the form the
// browser's history would hold, and that form never reaches a page only
// the user's own choice may open.
import { matchRoutes } from 'react-router'
import { describe, expect, it } from 'vitest'
import { returnPath } from '../../src/utils/backNavigation'
import { inAppHref, MAX_IN_APP_ADDRESS, normaliseInAppAddress } from '../../src/utils/inAppAddress'
import { routes } from '../../src/routes-config'

/** A small fixed-seed generator (mulberry32). */
function rng(seed: number) {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

const BASE = 'tandrel://localhost/'
const table = routes.map((r) => ({ path: r.path, id: r.name }))

/** The page the router shows once history holds this address (as pushState would resolve it). */
function pageAfterPush(address: string): string | null {
  const url = new URL(address, BASE)
  const m = matchRoutes(table, url.pathname)
  return m ? m[m.length - 1].route.id ?? null : null
}

// Pieces hostile spellings are made of.
const DOTS = ['.', '..', '%2e', '%2E', '%2e%2e', '%2E%2e', '.%2e', '%2e.', '%252e%252e', '...', '']
const LETTERS: Record<string, string[]> = {
  m: ['m', 'M', '%6d', '%6D', '%4d'],
  d: ['d', 'D', '%64', '%44'],
  '-': ['-', '%2d', '%2D'],
  e: ['e', 'E', '%65', '%45'],
}
const SEGMENTS = ['notes', 'contacts', 'n1', 'md-editor', 'md-editors', 'today', '', 'x y', '笔记', '%00', '%2f', ';', 'md-editor;x']
const TAILS = ['', '/', '//', '?path=%2Fhome%2Fu%2F.config%2Fautostart%2Fx.desktop', '?path=/etc/passwd&external_path=a.html', '#top', '/?path=x', '%3Fpath=x']

function pick<T>(r: () => number, xs: T[]): T {
  return xs[Math.floor(r() * xs.length)]
}

/** "md-editor" spelt with random case and escapes. */
function editorWord(r: () => number): string {
  return [...'md-editor'].map((c) => pick(r, LETTERS[c] ?? [c, c.toUpperCase()])).join('')
}

function hostileAddress(r: () => number): string {
  const parts: string[] = []
  const n = Math.floor(r() * 5)
  for (let i = 0; i < n; i++) parts.push(r() < 0.5 ? pick(r, DOTS) : pick(r, SEGMENTS))
  parts.splice(Math.floor(r() * (parts.length + 1)), 0, editorWord(r))
  const lead = pick(r, ['/', '/', '/', '//', '/\\', '/./', '/%2e/', '\t/', '/\t/', ' /'])
  return lead + parts.join('/') + pick(r, TAILS)
}

/** Random bytes-ish text: any code unit, often slashes, dots and escapes. */
function noise(r: () => number): string {
  const pool = ['/', '.', '%', '2', 'e', 'E', 'm', '-', '?', '#', '\\', ':', '@', ' ', '\u0000', '\u00e9', '\ud83d\ude00', 'a']
  let s = r() < 0.8 ? '/' : ''
  const n = Math.floor(r() * 40)
  for (let i = 0; i < n; i++) s += r() < 0.9 ? pick(r, pool) : String.fromCharCode(Math.floor(r() * 0x10000))
  return s
}

describe('in-app address normaliser, random and mutated spellings (seeded)', () => {
  const r = rng(0x5eed44)
  const samples = [...Array.from({ length: 4000 }, () => hostileAddress(r)), ...Array.from({ length: 4000 }, () => noise(r))]

  it('never lets a link in content reach the Markdown file editor, in whatever spelling', () => {
    for (const raw of samples) {
      const to = inAppHref(raw)
      if (to === null) continue
      // What is followed is the normalised form, and history holds it unchanged.
      expect(new URL(to, BASE).pathname + new URL(to, BASE).search + new URL(to, BASE).hash, raw).toBe(to)
      expect(pageAfterPush(to), raw).not.toBe('MdEditor')
    }
  })

  it('never lets "from" lead to anything but a list or detail page', () => {
    const allowed = new Set([
      'TodayPage', 'ContactsList', 'ContactDetail', 'Calendar', 'EventDetail', 'ActionsList', 'ActionDetail', 'ProjectsList',
      'ProjectDetail', 'InteractionDetail', 'NotesList', 'NoteDetail', 'Tags', 'TagDetail', 'SearchPage', 'ArchivePage', 'GraphView',
    ])
    for (const raw of samples) {
      const to = returnPath(raw)
      if (to === null) continue
      expect(allowed.has(pageAfterPush(to) ?? ''), `${raw} → ${to}`).toBe(true)
    }
  })

  it('is idempotent and refuses what is not a path of this page', () => {
    for (const raw of samples) {
      const once = normaliseInAppAddress(raw)
      if (once === null) continue
      expect(normaliseInAppAddress(once), raw).toBe(once)
      expect(once.startsWith('/') && !once.startsWith('//'), raw).toBe(true)
      // eslint-disable-next-line no-control-regex
      expect(/[\u0000-\u001f\u007f\\]/.test(once), raw).toBe(false)
    }
  })

  it('keeps what it is asked to keep: ordinary addresses of the program pass unchanged', () => {
    for (const a of ['/notes/n1', '/contacts?tag=t1', '/projects/p1?tab=graph', '/search?q=%E5%BC%A0', '/today#x']) {
      expect(inAppHref(a)).toBe(a)
    }
    expect(normaliseInAppAddress('/' + 'a'.repeat(MAX_IN_APP_ADDRESS))).toBeNull()
  })
})
