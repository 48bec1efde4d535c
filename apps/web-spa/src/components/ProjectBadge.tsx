// A project's title in a pill; not a link.

export interface ProjectBadgeProps {
  project: string | { title?: string | null } | null | undefined
  compact?: boolean
}

export function ProjectBadge({ project, compact = false }: ProjectBadgeProps) {
  const raw = typeof project === 'string' ? project : (project?.title ?? '')
  const title = raw.trim()
  if (title === '') return null
  return (
    <span
      className="pill pill--colored project-badge"
      title={title}
      style={{
        maxWidth: 160,
        whiteSpace: 'nowrap',
        overflow: 'hidden',
        textOverflow: 'ellipsis',
        fontWeight: 500,
        border: '1px solid transparent',
        cursor: 'default',
        gap: 4,
        ...(compact
          ? { background: 'transparent', color: 'var(--fg-subtle)', padding: '1px 6px', fontSize: 'var(--text-xs)' }
          : {}),
      }}
    >
      <span aria-hidden="true" style={{ fontSize: '0.85em' }}>
        📁
      </span>
      <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>{title}</span>
    </span>
  )
}

export default ProjectBadge
