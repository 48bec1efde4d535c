// The contacts list: filters, sorts, pages loaded on scroll, and the import
// of CSV and vCard files.

import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { Link } from 'react-router'
import { ContactAvatar } from '../../components/Avatar'
import { ImportancePicker } from './ImportancePicker'
import { CollapsibleFilters } from '../../components/CollapsibleFilters'
import { ListFoot } from '../../components/LoadMoreButton'
import { PageHeader } from '../../components/PageHeader'
import { ReminderCountdown } from '../../components/ReminderCountdown'
import { useAdapter, type Contact, type Tag } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { useContactListCounts, useContactsRefreshed, useImportContacts, useUpdateContact } from '../../lib/data/contacts'
import { useTags } from '../../lib/data/tags'
import { IMPORTANCE_OPTIONS, type ImportanceValue } from './contactImportance'
import { errorText } from '../../utils/errors'
import { MAX_IMPORT_BYTES, NO_RECORDS_ALERT, TOO_LARGE_ALERT } from './importSummary'
import { tagColor } from '../../utils/tagColor'
import { useInfiniteList, useScrollSentinel } from '../../hooks/useInfiniteList'
import { isContactImportRunning, runContactImport, useContactImport } from './contactImport'
import './ContactsList.css'
import { clipText } from '../../utils/clipText'

export const SORT_OPTIONS = [
  { label: '最近互动', value: 'last_interaction_at' },
  { label: '最近添加', value: 'created_at' },
  { label: '姓名 A-Z', value: 'nickname' },
] as const

const PAGE_SIZE = 20
const SEARCH_DELAY_MS = 300

export function displayName(c: { nickname?: string | null; name?: string | null }): string {
  return clipText(c.nickname || c.name || '?')
}

export function contactPath(id: string, from: '/contacts' | '/today'): string {
  return `/contacts/${encodeURIComponent(id)}?from=${from}`
}

function useDebounced<T>(value: T, ms: number): T {
  const [debounced, setDebounced] = useState(value)
  useEffect(() => {
    const t = setTimeout(() => setDebounced(value), ms)
    return () => clearTimeout(t)
  }, [value, ms])
  return debounced
}

/** Reads a chosen file's bytes (FileReader: every web view the page runs in has it). */
function readBytes(file: Blob): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(reader.result as ArrayBuffer)
    reader.onerror = () => reject(reader.error ?? new Error('读取文件失败'))
    reader.readAsArrayBuffer(file)
  })
}

interface PanelCounts {
  importance: Map<string, number>
  tags: Map<string, number>
}

function countLoaded(items: Contact[]): PanelCounts {
  const importance = new Map<string, number>()
  const tags = new Map<string, number>()
  for (const c of items) {
    importance.set(c.importance, (importance.get(c.importance) ?? 0) + 1)
    for (const t of c.tags ?? []) tags.set(t.id, (tags.get(t.id) ?? 0) + 1)
  }
  return { importance, tags }
}

export default function ContactsList() {
  const userId = useUserId()
  if (!userId) return <div className="loading-line">正在加载用户…</div>
  return <ContactsListPage userId={userId} />
}

function ContactsListPage({ userId }: { userId: string }) {
  const adapter = useAdapter()
  const updateContact = useUpdateContact()
  const importContacts = useImportContacts()
  const [search, setSearch] = useState('')
  const debouncedSearch = useDebounced(search, SEARCH_DELAY_MS)
  const [tagId, setTagId] = useState<string | null>(null)
  const [importance, setImportance] = useState<string | null>(null)
  const [sortBy, setSortBy] = useState<string>('last_interaction_at')
  const [reloads, setReloads] = useState(0)
  // The import runs beyond this page: its progress is shown again on return.
  const { progress, finished } = useContactImport(adapter)
  const fileInput = useRef<HTMLInputElement>(null)

  const tagsQuery = useTags(userId)

  const fetcher = useCallback(
    (cursor: string | null) =>
      adapter.contacts.list({
        user_id: userId,
        tag_id: tagId,
        search: debouncedSearch === '' ? null : debouncedSearch,
        importance,
        sort_by: sortBy,
        limit: PAGE_SIZE,
        cursor,
      } as never),
    [adapter, userId, tagId, debouncedSearch, importance, sortBy],
  )
  const resetKey = [userId, debouncedSearch, tagId ?? '', importance ?? '', sortBy, reloads].join('|')
  // The next page is fetched ahead, so scrolling to the end shows it at once.
  const list = useInfiniteList<Contact>(fetcher, resetKey, { ahead: true })
  const reload = useCallback(() => setReloads((n) => n + 1), [])
  // Contacts changed while the list stays open (a sync pass, a change made
  // here or on another page) are read again in place.
  useContactsRefreshed(userId, list.refresh)
  // An import that ends while the list is shown reads it again.
  const finishedSeen = useRef(finished)
  useEffect(() => {
    if (finished === finishedSeen.current) return
    finishedSeen.current = finished
    reload()
  }, [finished, reload])
  const sentinel = useScrollSentinel({
    fetchMore: list.fetchMore,
    enabled: list.error === undefined,
    isLoading: list.isLoading,
    hasMore: list.hasMore,
    ready: list.ready,
  })

  const figures = useContactListCounts(userId, { search: debouncedSearch === '' ? null : debouncedSearch, tag_id: tagId, importance })
  const loaded = useMemo(() => countLoaded(list.items), [list.items])
  // The backend's totals; without them (browser mode) what is loaded is counted.
  const counts = figures.data
    ? {
        total: figures.data.total,
        importanceAll: figures.data.importance.all,
        importance: (v: string) => (v === 'high' || v === 'medium' || v === 'low' ? figures.data.importance[v] : 0),
        tagsAll: figures.data.tags.all,
        tag: (id: string) => figures.data.tags.counts.find((t) => t.tag_id === id)?.count ?? 0,
      }
    : {
        total: list.items.length,
        importanceAll: list.items.length,
        importance: (v: string) => loaded.importance.get(v) ?? 0,
        tagsAll: list.items.length,
        tag: (id: string) => loaded.tags.get(id) ?? 0,
      }
  const filterActive = debouncedSearch !== '' || tagId !== null || importance !== null

  const clearFilters = () => {
    setSearch('')
    setTagId(null)
    setImportance(null)
    setSortBy('last_interaction_at')
  }

  const changeImportance = useCallback(
    async (id: string, value: ImportanceValue) => {
      try {
        // Its refresh reads the shown rows again.
        await updateContact({ id, importance: value })
      } catch {
        return // the row keeps its old value
      }
    },
    [updateContact],
  )

  const importFile = async (file: File) => {
    if (isContactImportRunning(adapter)) return
    if (file.size > MAX_IMPORT_BYTES) {
      window.alert(TOO_LARGE_ALERT)
      return
    }
    let records
    try {
      const parsers = await import('./parseContacts')
      records = parsers.parseContactFile(file.name, parsers.decodeImportBytes(await readBytes(file)))
    } catch {
      window.alert('读取文件失败')
      return
    }
    if (records.length === 0) {
      window.alert(NO_RECORDS_ALERT)
      return
    }
    if (!window.confirm(`将导入 ${records.length} 个联系人，是否继续？`)) return
    await runContactImport(adapter, importContacts, userId, records)
  }

  if (list.error !== undefined) {
    return (
      <div className="page page--wide">
        <div className="error-banner" role="alert">
          加载失败：{errorText(list.error)}
        </div>
      </div>
    )
  }

  const tags: Tag[] = tagsQuery.data ?? []
  // The three levels are always offered; a tag while some contact under the other filters carries it.
  const shownImportance = IMPORTANCE_OPTIONS
  const shownTags = tags.filter((t) => counts.tag(t.id) > 0 || tagId === t.id)
  const firstPagePending = list.items.length === 0 && (list.isLoading || (list.cursor === null && list.hasMore))

  return (
    <div className="page page--wide contacts-list">
      <PageHeader
        title="联系人"
        subtitle={
          <>
            {counts.total} 个人 ·{' '}
            {filterActive ? (
              <button type="button" className="btn btn--ghost btn--sm" onClick={clearFilters}>
                清除筛选
              </button>
            ) : (
              '按标签和重要性管理你的人脉网络'
            )}
          </>
        }
        actions={
          <>
            <button
              type="button"
              className="btn btn--secondary"
              disabled={progress !== null}
              style={progress ? { opacity: 0.6 } : undefined}
              onClick={() => fileInput.current?.click()}
            >
              {progress ? `导入中… ${progress.done}/${progress.total}` : '导入 CSV / vCard'}
            </button>
            <input
              ref={fileInput}
              type="file"
              accept=".csv,.vcf,.vcard,text/csv"
              hidden
              data-testid="contact-import-file"
              onChange={(e) => {
                const file = e.target.files?.[0]
                e.target.value = ''
                if (file) void importFile(file)
              }}
            />
            <Link to="/contacts/new" className="btn btn--primary">
              + 新建联系人
            </Link>
          </>
        }
      />
      <div className="split">
        <CollapsibleFilters active={(search.trim() !== '' ? 1 : 0) + (importance !== null ? 1 : 0) + (tagId !== null ? 1 : 0)}>
          <div className="filter-group">
            <div className="filter-group__title">搜索</div>
            <input
              className="input"
              type="search"
              aria-label="搜索"
              placeholder="姓名、公司…"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          <div className="filter-group" role="group" aria-label="排序">
            <div className="filter-group__title">排序</div>
            {SORT_OPTIONS.map((o) => (
              <button
                key={o.value}
                type="button"
                aria-pressed={sortBy === o.value}
                className={`filter-group__item${sortBy === o.value ? ' filter-group__item--active' : ''}`}
                onClick={() => setSortBy(o.value)}
              >
                {o.label}
              </button>
            ))}
          </div>
          <div className="filter-group" role="group" aria-label="重要性">
            <div className="filter-group__title">重要性</div>
            <FilterItem active={importance === null} onClick={() => setImportance(null)} dot="●" label="全部" count={counts.importanceAll} />
            {shownImportance.map((o) => (
              <FilterItem
                key={o.value}
                active={importance === o.value}
                onClick={() => setImportance(o.value)}
                dot={<span className="dot" style={{ background: o.color }} />}
                label={o.label}
                count={counts.importance(o.value)}
              />
            ))}
          </div>
          {tags.length > 0 ? (
            <div className="filter-group" role="group" aria-label="标签">
              <div className="filter-group__title">标签</div>
              <FilterItem active={tagId === null} onClick={() => setTagId(null)} label="全部" count={counts.tagsAll} />
              {shownTags.map((t) => (
                <FilterItem
                  key={t.id}
                  active={tagId === t.id}
                  onClick={() => setTagId(t.id)}
                  dot={<span className="dot" style={{ background: tagColor(t) }} />}
                  label={t.name}
                  count={counts.tag(t.id)}
                />
              ))}
            </div>
          ) : null}
          <Link to="/contacts/new" className="btn btn--ghost btn--sm split__filters-new">
            + 新建联系人
          </Link>
        </CollapsibleFilters>
        <section className="contacts-list__rows" aria-label="联系人列表">
          {firstPagePending ? (
            <div className="loading-line">加载联系人…</div>
          ) : list.items.length === 0 ? (
            <div className="empty-state">
              <div className="empty-state__title">{filterActive ? '没有匹配的联系人' : '还没有联系人'}</div>
              <div className="empty-state__hint">
                {filterActive ? '试着清空筛选条件，或者新建一个联系人。' : '从一个你最近见过的人开始建立你的人脉网络。'}
              </div>
              <Link to="/contacts/new" className="btn btn--primary btn--sm">
                {filterActive ? '+ 新建联系人' : '+ 添加第一个联系人'}
              </Link>
            </div>
          ) : (
            <>
              <ul className="contacts-list__list">
                {list.items.map((c) => (
                  <ContactRow key={c.id} contact={c} onImportance={changeImportance} />
                ))}
              </ul>
              {list.hasMore ? (
                <ListFoot
                  sentinel={sentinel}
                  auto={list.error === undefined}
                  loading={list.isLoading}
                  onMore={() => void list.fetchMore()}
                  buttonClass="btn btn--secondary btn--block"
                />
              ) : list.isLoading ? (
                <div className="contacts-list__more-note">加载中…</div>
              ) : null}
            </>
          )}
        </section>
      </div>
    </div>
  )
}

function FilterItem(props: { active: boolean; onClick: () => void; dot?: ReactNode; label: string; count: number }) {
  return (
    <button
      type="button"
      aria-pressed={props.active}
      className={`filter-group__item${props.active ? ' filter-group__item--active' : ''}`}
      onClick={props.onClick}
    >
      {props.dot ? <span className="contacts-list__dot" aria-hidden="true">{props.dot}</span> : null}
      <span className="contacts-list__filter-label">{props.label}</span>
      <span className="filter-group__count">{props.count}</span>
    </button>
  )
}

const MAX_ROW_TAGS = 4

interface ContactRowProps {
  contact: Contact
  onImportance: (id: string, value: ImportanceValue) => void
}

/** One contact; memoised so an appended page renders only its own rows. */
export const ContactRow = memo(function ContactRow({ contact: c, onImportance }: ContactRowProps) {
  const name = displayName(c)
  const to = contactPath(c.id, '/contacts')
  const tags = c.tags ?? []
  return (
    <li className="row-card contact-row">
      <Link to={to} className="contact-row__main">
        <ContactAvatar contact={c} size={40} />
        <span className="contact-row__text">
          <span className="contact-row__line">
            <ReminderCountdown
              lastInteractionAt={c.last_interaction_at}
              importance={c.importance}
              cadenceDays={c.keep_in_touch_cadence_days}
            />
            <span className="row-card__title">{name}</span>
            {c.name && c.name !== c.nickname ? <span className="row-card__meta contact-row__name">{clipText(c.name)}</span> : null}
            {c.company ? <span className="row-card__meta contact-row__company">· {clipText(c.company)}</span> : null}
          </span>
          {tags.length > 0 ? (
            <span className="contact-row__tags">
              {tags.slice(0, MAX_ROW_TAGS).map((t) => {
                const color = tagColor(t)
                return (
                  <span key={t.id} className="tag-chip" style={{ color, background: `${color}14`, borderColor: `${color}40` }}>
                    {t.name}
                  </span>
                )
              })}
              {tags.length > MAX_ROW_TAGS ? <span className="row-card__meta">+{tags.length - MAX_ROW_TAGS}</span> : null}
            </span>
          ) : null}
        </span>
      </Link>
      <ImportancePicker value={c.importance} onChange={(v) => onImportance(c.id, v)} />
      <Link to={to} className="contact-row__go" aria-label={`打开 ${name}`}>
        →
      </Link>
    </li>
  )
})
