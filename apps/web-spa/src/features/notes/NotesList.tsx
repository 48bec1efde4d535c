import { useCallback, useEffect, useMemo, useState } from 'react'
import { Link, useNavigate } from 'react-router'
import { NoteListItem } from '../../components/NoteListItem'
import { PageHeader } from '../../components/PageHeader'
import { isDesktopShell, useAdapter, type NoteRow } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { errorText } from '../../utils/errors'
import { MD_EDITOR_PATH, mdChoiceFor, mdOpenState } from '../../utils/mdPath'
import { readNoteRows, useGoneNoteCopies, useKeptFileCopies, useNoteCount, useNotesRefreshed } from '../../lib/data/notes'
import { DATE_BUCKETS, dateBucket, rowMayMatch } from './notes'
import { useInfiniteList, useScrollSentinel } from '../../hooks/useInfiniteList'
import { useDebouncedValue } from '../../hooks/useDebouncedValue'
import { nextAfter, useMovingNow } from '../../hooks/useMovingNow'
import { nextAgeChange } from '../../utils/noteText'
import { KeptFileCopies } from './KeptFileCopies'
import { KeptNoteCopies } from './KeptNoteCopies'
import './notes-pages.css'

const FILTER_DELAY_MS = 300

/**
 * "/notes": the note library, grouped by age, with a filter that the
 * backend runs over every note.  The rows carry the start of each body, not
 * the whole.
 */
export default function NotesList() {
  const adapter = useAdapter()
  const userId = useUserId()
  const navigate = useNavigate()
  const [filter, setFilter] = useState('')
  const [openError, setOpenError] = useState<string | null>(null)
  // The list asks the backend for the notes that match the settled text;
  // what is loaded is narrowed at once while it settles.
  const query = useDebouncedValue(filter.trim(), FILTER_DELAY_MS)
  // The filter text the list's rows were last answered for: until the
  // answer for a new text arrives, the old rows say nothing of it. The field
  // stays while a cleared filter's notes come back (an answer to a filter
  // says nothing of whether the library is empty), so it keeps the focus.
  const [answered, setAnswered] = useState<string | null>(null)
  const fetcher = useCallback(
    async (cursor: string | null) => {
      if (!userId) return { items: [] as NoteRow[], cursor: null, has_more: false }
      const page = await readNoteRows(adapter, userId, cursor, query || null)
      setAnswered(query)
      return page
    },
    [adapter, userId, query],
  )
  const list = useInfiniteList<NoteRow>(fetcher, `${userId ?? ''}|${query}`)
  // Notes changed while the list stays open (a sync pass, another page's save) are read again in place.
  useNotesRefreshed(userId, list.refresh)
  const sentinel = useScrollSentinel({ fetchMore: list.fetchMore, enabled: !list.error, isLoading: list.isLoading, hasMore: list.hasMore })

  const q = filter.trim().toLowerCase()
  const shown = useMemo(() => (q ? list.items.filter((n) => rowMayMatch(n, q)) : list.items), [list.items, q])
  // The kept lists stand above the notes: nothing is shown until both are
  // read with the notes, so their arrival never moves the notes down.
  const goneCopies = useGoneNoteCopies(userId)
  const keptFiles = useKeptFileCopies()
  const keptRead = !goneCopies.isPending && !keptFiles.isPending
  // The ages ("刚刚", "3分钟前") and the day groups move while the list
  // stays open: read again when the next shown age changes, and at each
  // minute's turn.
  const [nextAge, setNextAge] = useState<number | null>(null)
  const now = useMovingNow(nextAge, () => undefined)
  const groups = useMemo(() => {
    const by = new Map<string, NoteRow[]>()
    for (const n of shown) {
      const b = dateBucket(n.updated_at, new Date(now))
      by.set(b, [...(by.get(b) ?? []), n])
    }
    return DATE_BUCKETS.filter((b) => by.has(b)).map((b) => [b, by.get(b)!] as const)
  }, [shown, now])
  const next = useMemo(() => nextAfter(now, shown.map((n) => nextAgeChange(n.updated_at, now) ?? NaN)), [shown, now])
  useEffect(() => setNextAge(next), [next])

  // The figure is the backend's count over every note for the settled text;
  // while the text settles nothing is claimed, and where no backend counts
  // (the browser) the loaded matches say so with a "+".
  const count = useNoteCount(userId, query)
  const countText =
    query !== filter.trim()
      ? '筛选中…'
      : count.data !== undefined
        ? `${count.data} 条匹配`
        : count.isError
          ? `${shown.length}${list.hasMore ? '+' : ''} 条匹配`
          : '筛选中…'

  const openFile = async () => {
    try {
      const path = await adapter.md.openDialog()
      if (path) navigate(MD_EDITOR_PATH, { state: mdOpenState(mdChoiceFor(path)) })
    } catch (e) {
      setOpenError(errorText(e))
    }
  }

  // Until the user is known nothing has been asked: loading, not empty.
  const loadingFirst = ((list.isLoading || !userId) && list.items.length === 0) || !keptRead
  const settled = !list.isLoading && !list.error && !list.hasMore && answered === query
  const empty = userId !== null && keptRead && settled && list.items.length === 0 && query === '' && filter === ''
  return (
    <div className="page notes-list">
      <PageHeader
        title="笔记"
        actions={
          <>
            {isDesktopShell ? (
              <button type="button" className="btn btn--secondary" onClick={() => void openFile()}>
                📂 打开文件
              </button>
            ) : null}
            <Link to="/notes/new" className="btn btn--primary">
              + 新建笔记
            </Link>
          </>
        }
      />
      {openError ? (
        <div className="error-banner" role="alert">
          {openError}
        </div>
      ) : null}
      {keptRead ? (
        <>
          <KeptFileCopies copies={keptFiles.data ?? []} load={keptFiles.refetch} />
          <KeptNoteCopies copies={goneCopies.data ?? []} reload={goneCopies.refetch} />
        </>
      ) : null}
      {keptRead && (list.items.length > 0 || filter !== '' || (answered !== null && answered !== '')) ? (
        <div className="notes-list__filter">
          <input type="search" placeholder="筛选笔记…" aria-label="筛选笔记" value={filter} onChange={(e) => setFilter(e.target.value)} />
          {filter !== '' ? (
            <span className="notes-list__count" role="status">
              {countText}
            </span>
          ) : null}
        </div>
      ) : null}
      {loadingFirst ? <p className="loading-line">加载中…</p> : null}
      {list.error ? (
        <div className="error-banner" role="alert">
          {errorText(list.error, '加载失败')}
        </div>
      ) : null}
      {keptRead && q && shown.length === 0 && settled && query.toLowerCase() === q ? <p className="notes-list__nomatch">没有匹配「{filter}」的笔记。</p> : null}
      {(keptRead ? groups : []).map(([label, notes]) => (
        <section key={label} className="notes-list__group" aria-label={label}>
          <h2>{label}</h2>
          <div className="notes-list__items">
            {notes.map((n) => (
              <NoteListItem key={n.id} id={n.id} title={n.title} body={n.excerpt} updatedAt={n.updated_at} from="/notes" now={now} />
            ))}
          </div>
        </section>
      ))}
      {keptRead && list.hasMore && list.items.length > 0 ? (
        <>
          <button type="button" className="btn btn--secondary notes-list__more" disabled={list.isLoading} onClick={() => void list.fetchMore()}>
            {list.isLoading ? '加载中…' : '加载更多'}
          </button>
          <div ref={sentinel} className="notes-list__sentinel" />
        </>
      ) : null}
      {empty ? (
        <div className="notes-list__empty">
          <h2>还没有笔记</h2>
          <p>点上面「+ 新建笔记」开始，或在联系人/项目里点「+ 笔记」直接关联。</p>
          <Link to="/notes/new" className="btn btn--primary">
            + 新建笔记
          </Link>
        </div>
      ) : null}
    </div>
  )
}
