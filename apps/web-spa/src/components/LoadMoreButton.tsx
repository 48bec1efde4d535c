// The button under a list that shows its first rows: more of them on each press.

/** "加载更多", with the number of rows still to load when it is known; "加载中…" and disabled while they load. */
export function LoadMoreButton({ remaining, fetching, onMore, className }: { remaining?: number; fetching: boolean; onMore: () => void; className?: string }) {
  return (
    <button type="button" className={'btn btn--ghost btn--sm' + (className ? ` ${className}` : '')} disabled={fetching} onClick={onMore}>
      {fetching ? '加载中…' : remaining !== undefined ? `加载更多（还有 ${remaining} 项）` : '加载更多'}
    </button>
  )
}
