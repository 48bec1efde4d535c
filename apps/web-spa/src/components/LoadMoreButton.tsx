// The button under a list that shows its first rows: more of them on each press.

/**
 * Whether the rows a press of "加载更多" asked for are on their way: the
 * list shows its earlier rows while a longer one loads.  A list read again
 * in the background (on opening a page, after a change) is not loading more.
 */
export function loadingMore(query: { isFetching: boolean; isPlaceholderData: boolean }): boolean {
  return query.isFetching && query.isPlaceholderData
}

/** "加载更多", with the number of rows still to load when it is known; "加载中…" and disabled while they load. */
export function LoadMoreButton({ remaining, fetching, onMore, className }: { remaining?: number; fetching: boolean; onMore: () => void; className?: string }) {
  return (
    <button type="button" className={'btn btn--ghost btn--sm' + (className ? ` ${className}` : '')} disabled={fetching} onClick={onMore}>
      {fetching ? '加载中…' : remaining !== undefined ? `加载更多（还有 ${remaining} 项）` : '加载更多'}
    </button>
  )
}
