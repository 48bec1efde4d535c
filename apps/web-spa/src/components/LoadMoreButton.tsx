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

/**
 * The foot of a list that loads its next rows as it scrolls near them: the
 * sentinel, and a line that takes no click ("加载中…" while rows load; rows
 * landing above a button would move it from under the pointer onto a row).  Where the view
 * cannot tell it is near (no observer), or the last load failed, the
 * "加载更多" button stands instead.
 */
export function ListFoot({
  sentinel,
  auto,
  loading,
  onMore,
  buttonClass,
}: {
  sentinel: (node: HTMLElement | null) => void
  /** Whether rows load by themselves as the foot comes near (false after a failed load). */
  auto: boolean
  loading: boolean
  onMore: () => void
  buttonClass: string
}) {
  const byItself = auto && typeof IntersectionObserver !== 'undefined'
  return (
    <>
      <div ref={sentinel} style={{ height: 1 }} aria-hidden="true" />
      {byItself ? (
        <p className="list-foot" role="status">
          {loading ? '加载中…' : '向下滚动加载更多'}
        </p>
      ) : (
        <button type="button" className={buttonClass} disabled={loading} onClick={onMore}>
          {loading ? '加载中…' : '加载更多'}
        </button>
      )}
    </>
  )
}
