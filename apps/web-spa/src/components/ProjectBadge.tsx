// A project's title as a small pill beside events, actions and Today's rows.
// It is a label, not a link.

export interface ProjectBadgeProps {
  project: string | { title?: string | null } | null | undefined
  compact?: boolean
}

export function projectBadgeTitle(project: ProjectBadgeProps['project']): string {
  if (project === null || project === undefined) return ''
  if (typeof project === 'string') return project.trim()
  return (project.title ?? '').trim()
}

export function ProjectBadge({ project, compact = false }: ProjectBadgeProps) {
  const title = projectBadgeTitle(project)
  if (!title) return null
  return (
    <span
      className={'pill pill--colored project-badge' + (compact ? ' project-badge--compact' : '')}
      title={title}
      style={{
        maxWidth: 160,
        fontWeight: 500,
        borderColor: 'transparent',
        cursor: 'default',
        whiteSpace: 'nowrap',
        gap: 4,
        ...(compact
          ? { background: 'transparent', color: 'var(--fg-muted)', padding: '1px 6px', fontSize: 'var(--fs-xs, 11px)' }
          : { background: 'var(--bg-subtle)', color: 'inherit' }),
      }}
    >
      <span aria-hidden="true" style={{ fontSize: '0.85em' }}>
        📁
      </span>
      <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>{title}</span>
    </span>
  )
}
