// Where an interaction came from: an event or an action.  Manual and other
// sources show nothing.

const LABELS: Record<string, string> = { event: '📅 来自日程', action: '✅ 来自待办' }

export function InteractionSourceTag({ source }: { source: string | null | undefined }) {
  const label = source ? LABELS[source] : undefined
  if (!label) return null
  return (
    <span className="badge badge--muted" style={{ flexShrink: 0 }}>
      {label}
    </span>
  )
}

export default InteractionSourceTag
