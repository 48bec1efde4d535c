// The small muted chips of an interaction row: where it came from (an event
// or an action; manual entries show nothing) and its channel.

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
    <span className="badge badge--muted row-keep">
      {label}
    </span>
  )
}

/** The channel of an interaction (微信, 电话…) as a muted chip of its natural width; a long text ends in "…", whole on hover. */
export function ChannelChip({ channel }: { channel: string }) {
  return (
    <span className="badge badge--muted row-keep" title={channel}>
      {channel}
    </span>
  )
}
