import { useCallback, useEffect, useState } from 'react'
import { SearchablePicker, type PickerOption } from '../../components/SearchablePicker'
import { statusMeta } from '../../components/StatusPicker'
import { useDebouncedValue } from '../../hooks/useDebouncedValue'
import type { LinkCandidate, NoteEntityLink, NoteEntityType, TandrelAdapter } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { useLinkCandidates } from '../../lib/data/notes'
import { formatDateTime } from '../../utils/dates'
import { ENTITY_KIND_LABEL, ENTITY_LABELS } from './notes'
import { storedDate } from '../../utils/storedTime'
import '../../components/notes.css'

/** The chip names of a note's linked entities, looked up by id (null: gone). */
export interface EntityRosters {
  looked: Map<string, string | null>
  /** Keeps the name of an entity just chosen, so its chip needs no lookup. */
  remember: (link: NoteEntityLink, name: string | null) => void
}

type AnyRecord = Record<string, unknown>
const str = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null)

/** The name a chip shows for a looked-up record; null when it has none. */
function chipOf(kind: NoteEntityType, r: AnyRecord): string | null {
  switch (kind) {
    case 'contact':
      return str(r.nickname) ?? str(r.name)
    case 'interaction':
      return str(r.summary)
    default:
      return str(r.title)
  }
}

const linkKey = (l: NoteEntityLink) => `${l.entity_type}:${l.entity_id}`

function getOne(adapter: TandrelAdapter, kind: NoteEntityType, id: string): Promise<unknown> {
  switch (kind) {
    case 'contact':
      return adapter.contacts.get(id)
    case 'project':
      return adapter.projects.get(id)
    case 'event':
      return adapter.events.get(id)
    case 'action':
      return adapter.actions.get(id)
    case 'interaction':
      return adapter.interactions.get(id)
  }
}

/** The names of a note's linked entities: each looked up by id once; archived records are found too. */
export function useEntityRosters(adapter: TandrelAdapter, _userId: string | null, links: NoteEntityLink[]): EntityRosters {
  const [looked, setLooked] = useState<Map<string, string | null>>(() => new Map())

  useEffect(() => {
    const missing = links.filter((l) => !looked.has(linkKey(l)))
    if (missing.length === 0) return
    let active = true
    void Promise.all(
      missing.map((l) =>
        getOne(adapter, l.entity_type, l.entity_id)
          .then((r) => (r && typeof r === 'object' ? chipOf(l.entity_type, r as AnyRecord) : null))
          .catch(() => null)
          .then((chip) => [linkKey(l), chip] as const),
      ),
    ).then((pairs) => {
      if (!active) return
      setLooked((prev) => {
        const next = new Map(prev)
        for (const [k, v] of pairs) if (!next.has(k)) next.set(k, v)
        return next
      })
    })
    return () => {
      active = false
    }
  }, [adapter, links, looked])

  const remember = useCallback((link: NoteEntityLink, name: string | null) => {
    setLooked((prev) => new Map(prev).set(linkKey(link), name))
  }, [])
  return { looked, remember }
}

/** The chip name of a linked entity. */
export function chipLabel(r: EntityRosters, link: NoteEntityLink): string {
  const key = linkKey(link)
  if (!r.looked.has(key)) return '加载中…'
  return r.looked.get(key) ?? '(已删除)'
}

/** A candidate's second line: its local time, its detail, and 📦 when archived. */
export function candidateSublabel(kind: NoteEntityType, c: LinkCandidate): string | undefined {
  const at = storedDate(c.at)
  const when = at ? (kind === 'interaction' ? formatDateTime(at).split(' ')[0] : formatDateTime(at)) : null
  const detail = kind === 'action' && c.detail ? statusMeta(c.detail).label : c.detail
  const parts = [c.archived ? '📦 已归档' : null, when, detail].filter((p): p is string => !!p)
  return parts.length > 0 ? parts.join(' · ') : undefined
}

const SETTLE_MS = 250

/** The link editor of a note: chips of the linked entities and a picker per kind, searched by the backend over every record. */
export function EntityPicker({
  value,
  onChange,
  rosters,
}: {
  value: NoteEntityLink[]
  onChange: (links: NoteEntityLink[]) => void
  rosters: EntityRosters
}) {
  const userId = useUserId()
  const [kind, setKind] = useState<NoteEntityType>('contact')
  const [text, setText] = useState('')
  const settled = useDebouncedValue(text.trim(), SETTLE_MS)
  const candidates = useLinkCandidates(userId, kind, settled)
  const label = ENTITY_KIND_LABEL[kind]
  const answered = candidates.data && !candidates.isPlaceholderData ? settled : null
  const items = candidates.data?.items ?? []
  const options: PickerOption[] = items.map((c) => ({
    id: c.id,
    label: c.label || '(空)',
    sublabel: candidateSublabel(kind, c),
    // What the backend matched on (an e-mail, a contact's name) is not shown.
    searchText: answered ?? undefined,
  }))
  return (
    <div className="entity-picker">
      <div className="entity-picker__chips">
        {value.length === 0 ? <span className="entity-picker__none">未关联任何实体</span> : null}
        {value.map((l) => (
          <span key={linkKey(l)} className="entity-picker__chip">
            <span className="entity-picker__kind">{ENTITY_KIND_LABEL[l.entity_type]}</span>
            <span className="entity-picker__label">{chipLabel(rosters, l)}</span>
            <button
              type="button"
              aria-label="移除关联"
              onClick={() => onChange(value.filter((x) => linkKey(x) !== linkKey(l)))}
            >
              ×
            </button>
          </span>
        ))}
      </div>
      <div className="entity-picker__tabs" role="tablist">
        {ENTITY_LABELS.map(([k, tabText]) => (
          <button key={k} type="button" role="tab" aria-selected={k === kind} className={k === kind ? 'is-active' : ''} onClick={() => setKind(k)}>
            + {tabText}
          </button>
        ))}
      </div>
      <SearchablePicker
        aria-label={`关联${label}`}
        value=""
        options={options}
        matchCount={answered !== null && answered === text.trim() ? candidates.data?.total : undefined}
        onQueryChange={setText}
        placeholder={`搜索${label}…`}
        emptyText={candidates.isFetching && answered !== text.trim() ? '搜索中…' : candidates.isError ? '搜索失败' : '没有匹配项'}
        onChange={(id) => {
          if (!id || value.some((l) => l.entity_type === kind && l.entity_id === id)) return
          const link = { entity_type: kind, entity_id: id }
          const chosen = items.find((c) => c.id === id)
          if (chosen) rosters.remember(link, chosen.label || null)
          onChange([...value, link])
        }}
      />
    </div>
  )
}

export default EntityPicker
