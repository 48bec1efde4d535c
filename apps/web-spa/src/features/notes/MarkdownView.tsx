import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react'
import { useNavigate } from 'react-router'
import { patchBlocks, splitMarkdownBlocks, type ShownBlock } from './markdownBlocks'
import { cutWords, previewCut } from './largeText'
import { inAppHref, safeExternalHref } from '../../utils/safeHtml'

type Renderer = typeof import('./markdown')

// The renderer is a chunk of its own, loaded when a view first shows.
let loaded: Renderer | undefined
let loading: Promise<Renderer> | undefined

export function loadRenderer(): Promise<Renderer> {
  loading ??= import('./markdown').then((m) => (loaded = m))
  return loading
}

// Rendered blocks, shared by the views (switching a note's mode shows the
// same text again); emptied when it grows past a bound.
const blockCache = new Map<string, string>()
const BLOCK_CACHE_LIMIT = 40_000

/** HTML of the blocks: cached ones from the cache, the others rendered in one batch. */
function renderBlocks(renderer: Renderer, sources: string[]): string[] {
  const missing = [...new Set(sources.filter((s) => !blockCache.has(s)))]
  if (blockCache.size + missing.length > BLOCK_CACHE_LIMIT) blockCache.clear()
  const fresh = renderer.renderMarkdownBatch(missing)
  missing.forEach((s, i) => blockCache.set(s, fresh[i]))
  return sources.map((s) => blockCache.get(s) ?? renderer.renderMarkdown(s))
}

/**
 * A Markdown text rendered as sanitised HTML, block by block: a new text
 * renders again only the blocks that changed.  Entity links and in-app
 * addresses open inside the interface (never the Markdown file editor: a
 * path of the disk is opened only by the user's own choice), web, mail and
 * telephone links in the system's handler; any other link does nothing.
 * A text too long to lay out at once shows its first part, with words
 * saying how much.
 */
export function MarkdownView({ body, className }: { body: string | null | undefined; className?: string }) {
  const navigate = useNavigate()
  const [renderer, setRenderer] = useState<Renderer | undefined>(loaded)
  useEffect(() => {
    if (renderer) return
    let active = true
    void loadRenderer().then((m) => {
      if (active) setRenderer(m)
    })
    return () => {
      active = false
    }
  }, [renderer])

  const text = body ?? ''
  const cut = useMemo(() => previewCut(text), [text])
  const hostRef = useRef<HTMLDivElement>(null)
  const shown = useRef<ShownBlock[]>([])
  useLayoutEffect(() => {
    const host = hostRef.current
    if (!host || !renderer) return
    shown.current = patchBlocks(host, shown.current, splitMarkdownBlocks(cut.shown), (srcs) => renderBlocks(renderer, srcs))
  }, [renderer, cut])

  const onClick = (e: MouseEvent<HTMLDivElement>) => {
    const a = (e.target as Element).closest?.('a')
    if (!a || !e.currentTarget.contains(a)) return
    const kind = a.getAttribute('data-wikilink-kind')
    const href = a.getAttribute('href') ?? ''
    if (kind && renderer) {
      e.preventDefault()
      const to = renderer.wikilinkRoute(kind)
      if (to) navigate(to)
      return
    }
    if (href.startsWith('/')) {
      e.preventDefault()
      const to = inAppHref(href)
      if (to) navigate(to)
      return
    }
    // Safe external addresses carry target="_blank": the shell hands them
    // to the system.  Everything else stays inert.
    if (!safeExternalHref(href)) e.preventDefault()
  }

  // The content is the blocks' own DOM, kept by the effect above.
  return (
    <>
      {cut.cut ? (
        <p className="markdown-view__cut" role="note">
          ⚠️ 内容较长，{cutWords(cut, '预览', text.length)}；编辑不受影响。
        </p>
      ) : null}
      <div ref={hostRef} className={`markdown-view${className ? ` ${className}` : ''}`} onClick={onClick} aria-busy={renderer ? undefined : true} />
    </>
  )
}

export default MarkdownView
