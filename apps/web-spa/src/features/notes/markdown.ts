// Markdown to HTML for notes and files: markdown-it with highlights, task
// lists and the program's own rules (heading ids, entity links), then
// DOMPurify.  Raw HTML in the text is shown as text, never passed through.

import markdownIt, { type MarkdownIt, type StateInline, type Token } from 'markdown-it'
import markPlugin from 'markdown-it-mark'
import taskLists from 'markdown-it-task-lists'
import { entityLinkText } from './notes'
import { sanitizeHtml } from '../../utils/safeHtml'
import { slugifyHeading } from './markdownToc'

export { slugifyHeading }

/** Entity kinds an entity link may name, with the list page its address points at. */
export const WIKILINK_TARGETS: Record<string, string> = {
  contact: 'contacts',
  project: 'projects',
  action: 'actions',
  event: 'events',
  interaction: 'interactions',
}

/** In-app page a wikilink of this kind opens (events and interactions have no list page). */
export function wikilinkRoute(kind: string): string | null {
  switch (kind.toLowerCase()) {
    case 'contact':
      return '/contacts'
    case 'project':
      return '/projects'
    case 'action':
      return '/actions'
    case 'event':
      return '/calendar'
    case 'interaction':
      return '/contacts'
    default:
      return null
  }
}

const WIKILINK = /^\[\[([A-Za-z]+):([^\]\n]*)\]\]/

function wikilinkRule(state: StateInline, silent: boolean): boolean {
  const src = state.src
  const pos = state.pos
  if (src.charCodeAt(pos) !== 0x5b || src.charCodeAt(pos + 1) !== 0x5b) return false
  const m = WIKILINK.exec(src.slice(pos))
  if (!m) return false
  const kind = m[1].toLowerCase()
  const title = m[2].trim()
  if (!(kind in WIKILINK_TARGETS) || title === '') return false
  if (!silent) {
    const open = state.push('link_open', 'a', 1)
    open.attrs = [
      ['href', `#/${WIKILINK_TARGETS[kind]}`],
      ['class', 'wikilink'],
      ['data-wikilink-kind', kind],
      ['data-wikilink-title', title],
    ]
    const text = state.push('text', '', 0)
    text.content = entityLinkText(kind, title) ?? `${kind}:${title}`
    state.push('link_close', 'a', -1)
  }
  state.pos += m[0].length
  return true
}

function inlineText(token: Token | undefined): string {
  if (!token) return ''
  if (!token.children) return token.content
  return token.children.map((c) => (c.type === 'text' || c.type === 'code_inline' ? c.content : inlineText(c))).join('')
}

const ALIGN = /text-align:\s*(left|right|center)/

function createRenderer(): MarkdownIt {
  const md = markdownIt({ html: false, linkify: true, breaks: false, typographer: false })
  md.use(markPlugin)
  md.use(taskLists, { enabled: false })
  md.inline.ruler.before('link', 'wikilink', wikilinkRule)

  md.core.ruler.push('heading_ids', (state) => {
    const tokens = state.tokens
    for (let i = 0; i < tokens.length; i++) {
      if (tokens[i].type !== 'heading_open') continue
      const id = slugifyHeading(inlineText(tokens[i + 1]))
      if (id) tokens[i].attrSet('id', id)
    }
  })

  // Table alignment arrives as inline styles, which the page's policy
  // refuses: turn it into classes.
  for (const rule of ['th_open', 'td_open'] as const) {
    md.renderer.rules[rule] = (tokens, idx, options, _env, self) => {
      const t = tokens[idx]
      const style = t.attrGet('style')
      if (style) {
        const m = ALIGN.exec(String(style))
        t.attrs = (t.attrs ?? []).filter(([name]) => name !== 'style')
        if (m) t.attrJoin('class', `md-align-${m[1]}`)
      }
      return self.renderToken(tokens, idx, options)
    }
  }
  return md
}

let renderer: MarkdownIt | undefined

/** Sanitised HTML of a Markdown text (an absent text counts as empty). */
export function renderMarkdown(body: string | null | undefined): string {
  renderer ??= createRenderer()
  return sanitizeHtml(renderer.render(body ?? ''))
}

// Between the blocks of one batch: an element that Markdown without raw
// HTML never produces, so it can only be ours.
const BLOCK_SEPARATOR = '<hr class="md-block-separator">'

/**
 * Sanitised HTML of each of several Markdown texts, as renderMarkdown gives
 * it, with one pass of the sanitiser for all of them.
 */
export function renderMarkdownBatch(bodies: readonly string[]): string[] {
  if (bodies.length === 0) return []
  renderer ??= createRenderer()
  const md = renderer
  const parts = sanitizeHtml(bodies.map((b) => md.render(b)).join(BLOCK_SEPARATOR)).split(BLOCK_SEPARATOR)
  // The batch falls back to one pass a text should the separator not come back intact.
  return parts.length === bodies.length ? parts : bodies.map(renderMarkdown)
}
