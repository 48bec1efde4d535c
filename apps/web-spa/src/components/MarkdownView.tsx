import { useEffect, useState, type MouseEvent } from 'react'
import { useNavigate } from 'react-router'
import { safeExternalHref } from '../lib/safeHtml'

type Renderer = typeof import('../lib/markdown')

// The renderer is a chunk of its own, loaded when a view first shows.
let loaded: Renderer | undefined
let loading: Promise<Renderer> | undefined

export function loadRenderer(): Promise<Renderer> {
  loading ??= import('../lib/markdown').then((m) => (loaded = m))
  return loading
}

/**
 * A Markdown text rendered as sanitised HTML.  Entity links and in-app
 * addresses open inside the interface, web, mail and telephone links in
 * the system's handler; any other link does nothing.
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
    if (href.startsWith('/') && !href.startsWith('//')) {
      e.preventDefault()
      navigate(href)
      return
    }
    // Safe external addresses carry target="_blank": the shell hands them
    // to the system.  Everything else stays inert.
    if (!safeExternalHref(href)) e.preventDefault()
  }

  const html = renderer ? renderer.renderMarkdown(body) : ''
  return (
    <div
      className={`markdown-view${className ? ` ${className}` : ''}`}
      onClick={onClick}
      aria-busy={renderer ? undefined : true}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  )
}

export default MarkdownView
