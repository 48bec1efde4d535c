// Where an interaction came from, as a small muted badge: from an event or
// from an action.  Manual entries (and any other source) show nothing.

const LABELS: Record<string, string> = {
  event: '📅 来自日程',
  action: '✅ 来自待办',
}

export function interactionSourceLabel(source: string | null | undefined): string | null {
  if (!source) return null
  return LABELS[source] ?? null
}

export function InteractionSourceTag({ source }: { source: string | null | undefined }) {
  const label = interactionSourceLabel(source)
  if (!label) return null
  return (
    <span className="badge badge--muted" style={{ flexShrink: 0 }}>
      {label}
    </span>
  )
}
