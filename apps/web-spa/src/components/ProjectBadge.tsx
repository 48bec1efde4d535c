// A project's title in a pill, beside events, actions and today's rows.  Not a link.

import type { CSSProperties } from 'react'

export interface ProjectBadgeProps {
  project: string | { title?: string | null } | null | undefined
  compact?: boolean
}

export function ProjectBadge({ project, compact = false }: ProjectBadgeProps) {
  const raw = typeof project === 'string' ? project : (project?.title ?? '')
  const title = raw.trim()
  if (title === '') return null
  const style: CSSProperties = {
    maxWidth: 160,
    fontWeight: 500,
    borderColor: 'transparent',
    cursor: 'default',
    gap: 4,
    ...(compact
      ? { background: 'transparent', color: 'var(--fg-subtle)', padding: '1px 6px', fontSize: 'var(--text-xs, 11px)' }
      : { background: 'var(--bg-subtle)', color: 'inherit' }),
  }
  return (
    <span className="pill pill--colored" style={style} title={title}>
      <span aria-hidden="true" style={{ fontSize: '0.85em' }}>
        📁
      </span>
      <span style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{title}</span>
    </span>
  )
}

export default ProjectBadge
