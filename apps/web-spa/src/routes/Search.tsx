// The full results page of the text search: one field, filter pills that
// only hide sections, and whether archived rows are included.

import { useEffect, useRef, useState, type ReactNode } from 'react'
import { Link, useSearchParams } from 'react-router'
import { InteractionSourceTag } from '../components/InteractionSourceTag'
import { PageHeader } from '../components/PageHeader'
import type { SearchCounts, SearchResults } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { SEARCH_MORE_ROWS, SEARCH_PAGE_ROWS, useSearch, useSearchCounts } from '../lib/data/search'
import { errorText } from '../utils/errors'
import { DATED_KINDS, KIND_FILTERS, RECORD_KINDS } from '../utils/recordKinds'
import { monthDay, monthDayTime, noteTitle } from '../utils/recordLabels'
import '../styles/records.css'

export const SEARCH_DELAY_MS = 300

export const FILTERS = KIND_FILTERS

type Filter = (typeof FILTERS)[number]['value']

interface Row {
  id: string
  to: string
  title: ReactNode
  detail: string
  archived: boolean
  extra?: ReactNode
}

const enc = encodeURIComponent

/** The search's place in the address: its words, filter, archive choice and rows asked for. */
export interface SearchPlace {
  q: string
  filter: Filter
  includeArchived: boolean
  limit: number
}

const FILTER_VALUES = new Set<string>(FILTERS.map((f) => f.value))

/** The place an address's query names (absent or unknown parts take their defaults). */
export function readSearchPlace(params: URLSearchParams): SearchPlace {
  const f = params.get('f') ?? 'all'
  const n = Number(params.get('n'))
  return {
    q: params.get('q') ?? '',
    filter: (FILTER_VALUES.has(f) ? f : 'all') as Filter,
    includeArchived: params.get('archived') !== '0',
    // Rows asked for: the first page plus whole "more" steps, bounded.
    limit: Number.isInteger(n) && n > SEARCH_PAGE_ROWS && n <= SEARCH_PAGE_ROWS + 50 * SEARCH_MORE_ROWS ? n : SEARCH_PAGE_ROWS,
  }
}

/** The address of the search page at this place (defaults left out). */
export function searchAddress(place: SearchPlace): string {
  const p = new URLSearchParams()
  if (place.q !== '') p.set('q', place.q)
  if (place.filter !== 'all') p.set('f', place.filter)
  if (!place.includeArchived) p.set('archived', '0')
  if (place.limit !== SEARCH_PAGE_ROWS) p.set('n', String(place.limit))
  const query = p.toString()
  return query ? `/search?${query}` : '/search'
}

/** The sections in their order, each with its rows; a row's page leads back to `back`. */
export function searchSections(r: SearchResults, back = '/search'): { kind: Exclude<Filter, 'all'>; title: string; icon: string; all: string; rows: Row[] }[] {
  const from = enc(back)
  return [
    {
      kind: 'contact',
      title: RECORD_KINDS.contact.label,
      icon: RECORD_KINDS.contact.icon,
      all: '/contacts',
      rows: r.contacts.map((c) => ({ id: c.id, to: `/contacts/${enc(c.id)}?from=${from}`, title: c.nickname, detail: c.company ?? '', archived: false })),
    },
    {
      kind: 'interaction',
      title: RECORD_KINDS.interaction.label,
      icon: RECORD_KINDS.interaction.icon,
      all: '/contacts',
      rows: r.interactions.map((i) => ({
        id: i.id,
        to: `/interactions/${enc(i.id)}?from=${from}`,
        title: i.summary,
        detail: monthDay(i.occurred_at),
        archived: false,
        extra: <InteractionSourceTag source={i.source} />,
      })),
    },
    {
      kind: 'event',
      title: RECORD_KINDS.event.label,
      icon: RECORD_KINDS.event.icon,
      all: '/calendar',
      rows: r.events.map((e) => ({ id: e.id, to: `/events/${enc(e.id)}?from=${from}`, title: e.title, detail: monthDayTime(e.start_at), archived: !!e.archived_at })),
    },
    {
      kind: 'action',
      title: RECORD_KINDS.action.label,
      icon: RECORD_KINDS.action.icon,
      all: '/actions',
      rows: r.actions.map((a) => ({ id: a.id, to: `/actions/${enc(a.id)}?from=${from}`, title: a.title, detail: monthDay(a.due_at), archived: !!a.archived_at })),
    },
    {
      kind: 'project',
      title: RECORD_KINDS.project.label,
      icon: RECORD_KINDS.project.icon,
      all: '/projects',
      rows: r.projects.map((p) => ({ id: p.id, to: `/projects/${enc(p.id)}?from=${from}`, title: p.title, detail: p.stage, archived: !!p.archived_at })),
    },
    {
      kind: 'note',
      title: RECORD_KINDS.note.label,
      icon: RECORD_KINDS.note.icon,
      all: '/notes',
      rows: r.notes.map((n) => ({ id: n.id, to: `/notes/${enc(n.id)}?from=${from}`, title: noteTitle(n), detail: monthDay(n.updated_at), archived: false })),
    },
  ]
}

const RESULT_LISTS: Record<Exclude<Filter, 'all'>, keyof SearchResults> = {
  contact: 'contacts',
  interaction: 'interactions',
  event: 'events',
  action: 'actions',
  project: 'projects',
  note: 'notes',
}

/** Every list's length, or its count in all where the backend counted. */
export function resultCount(r: SearchResults, counts?: SearchCounts | null): number {
  return Object.values(RESULT_LISTS).reduce((sum, k) => sum + Math.max(r[k].length, counts?.[k] ?? 0), 0)
}

export default function SearchPage() {
  const userId = useUserId()
  // The search's place lives in the address ("q", "f", "archived", "n"): the
  // palette's "查看全部结果" opens it with new words, and a result's page
  // leads back to the same search.  The field's words reach the address
  // after a pause in typing.
  const [params, setParams] = useSearchParams()
  const place = readSearchPlace(params)
  const { q: settled, filter, includeArchived, limit } = place
  const [text, setText] = useState(settled)
  // The words this page last wrote into the address: other words there come from outside.
  const written = useRef(settled)
  useEffect(() => {
    if (settled === written.current) return
    written.current = settled
    setText(settled)
  }, [settled])
  const go = (next: Partial<SearchPlace>) => {
    const to = searchAddress({ ...place, ...next })
    setParams(new URLSearchParams(to.replace(/^\/search\??/, '')), { replace: true })
  }
  const goRef = useRef(go)
  goRef.current = go

  useEffect(() => {
    if (text === written.current) return
    const t = setTimeout(() => {
      written.current = text
      // New words start again at the first page.
      goRef.current({ q: text, limit: SEARCH_PAGE_ROWS })
    }, SEARCH_DELAY_MS)
    return () => clearTimeout(t)
  }, [text])
  const setFilter = (f: Filter) => go({ filter: f })
  const setIncludeArchived = (on: boolean) => go({ includeArchived: on, limit: SEARCH_PAGE_ROWS })
  const here = searchAddress(place)

  const search = useSearch(userId, settled, includeArchived, limit)
  const counted = useSearchCounts(userId, settled, includeArchived)

  const results = settled !== '' ? search.data : undefined
  const counts = settled !== '' ? counted.data : null
  const count = results ? resultCount(results, counts) : 0
  const showMore = () => go({ limit: limit + SEARCH_MORE_ROWS })

  let area: ReactNode
  if (text.trim() === '') {
    area = (
      <div className="empty-state">
        <p className="empty-state__title">想找什么？</p>
        <p className="empty-state__hint">试试人名、公司、互动摘要或日程标题</p>
      </div>
    )
  } else if (search.isError && settled !== '') {
    area = <p className="error-banner">搜索失败：{errorText(search.error)}</p>
  } else if (search.isFetching && !search.isPlaceholderData) {
    area = <p className="loading-line">搜索中</p>
  } else if (results && count > 0) {
    area = searchSections(results, here)
      .filter((s) => (filter === 'all' || filter === s.kind) && s.rows.length > 0)
      .map((s) => {
        const total = Math.max(s.rows.length, counts?.[RESULT_LISTS[s.kind]] ?? 0)
        // Without a count, a full list may have more behind it.
        const more = counts ? total > s.rows.length : s.rows.length >= limit
        return (
        <section key={s.kind} className="search-section" aria-label={s.title}>
          <div className="section__header">
            <h2 className="section__title">
              {s.icon} {s.title}
              {total > s.rows.length ? <span className="search-section__count"> · {s.rows.length} / {total}</span> : null}
            </h2>
            <Link className="section__more" to={s.all}>
              全部 →
            </Link>
          </div>
          <ul className="search-rows">
            {s.rows.map((row) => (
              <li key={row.id}>
                <Link className={'card search-row' + (row.archived ? ' search-row--archived' : '')} to={row.to}>
                  <span className="search-row__title" title={typeof row.title === 'string' ? row.title : undefined}>
                    {row.archived ? '📦 ' : ''}
                    {row.title}
                  </span>
                  {row.extra}
                  {row.detail ? <span className={`search-row__detail${DATED_KINDS.has(s.kind) ? ' row-keep' : ''}`} title={row.detail}>
                      {row.detail}
                    </span> : null}
                </Link>
              </li>
            ))}
          </ul>
          {more ? (
            <button type="button" className="btn btn--secondary btn--sm search-section__more" disabled={search.isPlaceholderData} onClick={showMore}>
              {search.isPlaceholderData ? '加载中…' : counts ? `显示更多（还有 ${total - s.rows.length} 条）` : '显示更多'}
            </button>
          ) : null}
        </section>
        )
      })
  } else {
    area = (
      <div className="empty-state">
        <p className="empty-state__title">未找到匹配的结果</p>
        <p className="empty-state__hint">试试换个关键词</p>
      </div>
    )
  }

  return (
    <div className="page">
      <PageHeader
        title="搜索"
        subtitle={settled !== '' && results ? `「${settled}」共 ${count} 条结果` : '跨联系人、互动、日程、待办、项目、笔记'}
      />
      <div className="card search-card">
        <input
          className="input"
          type="search"
          autoFocus
          aria-label="搜索关键词"
          placeholder="输入关键词开始搜索…"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="search-pills" role="radiogroup" aria-label="筛选类型">
          {FILTERS.map((f) => (
            <button
              key={f.value}
              type="button"
              role="radio"
              aria-checked={filter === f.value}
              className={'tag-chip' + (filter === f.value ? ' tag-chip--active' : '')}
              onClick={() => setFilter(f.value)}
            >
              {f.icon} {f.label}
            </button>
          ))}
        </div>
        <label className="field__help">
          <input type="checkbox" checked={includeArchived} onChange={(e) => setIncludeArchived(e.target.checked)} />{' '}
          包含已归档项（默认开启，关闭后只显示活跃内容）
        </label>
      </div>
      {area}
    </div>
  )
}
