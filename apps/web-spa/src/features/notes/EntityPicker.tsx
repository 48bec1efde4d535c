import { useEffect, useState } from 'react'
import type { NoteEntityLink, NoteEntityType, TandrelAdapter } from '../../lib/adapter'
import { ENTITY_KIND_LABEL, ENTITY_LABELS } from '../../lib/notes'
import { SearchablePicker, type PickerOption } from '../../components/SearchablePicker'
import '../../components/notes.css'

export interface RosterOption extends PickerOption {
  /** The name a chip shows; null when the record has none. */
  chip: string | null
}

export type Rosters = Record<NoteEntityType, RosterOption[]>

export interface EntityRosters {
  rosters: Rosters
  settled: boolean
  /** Chip names of linked entities found by id outside the rosters (null: gone). */
  looked: Map<string, string | null>
}

const EMPTY: Rosters = { contact: [], project: [], event: [], action: [], interaction: [] }

type AnyRecord = Record<string, unknown>
const str = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null)

function optionOf(kind: NoteEntityType, r: AnyRecord): RosterOption {
  const id = String(r.id)
  switch (kind) {
    case 'contact':
      return { id, label: str(r.nickname) ?? str(r.name) ?? '(无昵称)', sublabel: str(r.company) ?? undefined, chip: str(r.nickname) }
    case 'project':
      return { id, label: String(r.title ?? ''), sublabel: str(r.stage) ?? undefined, chip: str(r.title) }
    case 'event':
      return { id, label: String(r.title ?? ''), sublabel: str(r.start_at) ?? undefined, chip: str(r.title) }
    case 'action':
      return { id, label: String(r.title ?? ''), sublabel: str(r.status) ?? undefined, chip: str(r.title) }
    case 'interaction':
      return {
        id,
        label: str(r.summary) ?? '(空)',
        sublabel: str(r.channel) ?? str(r.occurred_at)?.slice(0, 10) ?? undefined,
        chip: str(r.summary),
      }
  }
}

const linkKey = (l: NoteEntityLink) => `${l.entity_type}:${l.entity_id}`

/** Every contact, page after page (200 a page, most recently updated first). */
async function allContacts(adapter: TandrelAdapter, userId: string): Promise<AnyRecord[]> {
  const out: AnyRecord[] = []
  let cursor: string | null = null
  const seen = new Set<string>()
  for (;;) {
    const page = await adapter.contacts.list({ user_id: userId, limit: 200, cursor, sort_by: 'updated_at' })
    out.push(...(page.items as unknown as AnyRecord[]))
    if (!page.has_more || !page.cursor || seen.has(page.cursor)) return out
    seen.add(page.cursor)
    cursor = page.cursor
  }
}

async function loadRosters(adapter: TandrelAdapter, userId: string): Promise<Rosters> {
  const yearAgo = new Date(Date.now() - 365 * 86_400_000).toISOString()
  const safe = (p: Promise<unknown>) => p.then((v) => (Array.isArray(v) ? (v as AnyRecord[]) : [])).catch(() => [] as AnyRecord[])
  const [contacts, projects, events, actions, interactions] = await Promise.all([
    safe(allContacts(adapter, userId)),
    safe(adapter.projects.list({ user_id: userId, archived: 'false', limit: 500 })),
    safe(adapter.events.list({ user_id: userId, start_after: yearAgo, limit: 500 })),
    safe(adapter.actions.list({ user_id: userId, archived: 'false', limit: 500 })),
    safe(adapter.interactions.list({ user_id: userId, limit: 500 })),
  ])
  return {
    contact: contacts.map((r) => optionOf('contact', r)),
    project: projects.map((r) => optionOf('project', r)),
    event: events.map((r) => optionOf('event', r)),
    action: actions.map((r) => optionOf('action', r)),
    interaction: interactions.map((r) => optionOf('interaction', r)),
  }
}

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

/** The five rosters of a note page, loaded once per user; linked entities outside them are looked up by id. */
export function useEntityRosters(adapter: TandrelAdapter, userId: string | null, links: NoteEntityLink[]): EntityRosters {
  const [rosters, setRosters] = useState<Rosters>(EMPTY)
  const [settled, setSettled] = useState(false)
  const [looked, setLooked] = useState<Map<string, string | null>>(() => new Map())

  useEffect(() => {
    if (!userId) return
    let active = true
    setSettled(false)
    void loadRosters(adapter, userId).then((r) => {
      if (!active) return
      setRosters(r)
      setSettled(true)
    })
    return () => {
      active = false
    }
  }, [adapter, userId])

  useEffect(() => {
    if (!settled) return
    const missing = links.filter((l) => !rosters[l.entity_type]?.some((o) => o.id === l.entity_id) && !looked.has(linkKey(l)))
    if (missing.length === 0) return
    let active = true
    void Promise.all(
      missing.map((l) =>
        getOne(adapter, l.entity_type, l.entity_id)
          .then((r) => (r && typeof r === 'object' ? optionOf(l.entity_type, r as AnyRecord).chip : null))
          .catch(() => null)
          .then((chip) => [linkKey(l), chip] as const),
      ),
    ).then((pairs) => {
      if (!active) return
      setLooked((prev) => {
        const next = new Map(prev)
        for (const [k, v] of pairs) next.set(k, v)
        return next
      })
    })
    return () => {
      active = false
    }
  }, [adapter, settled, rosters, links, looked])

  return { rosters, settled, looked }
}

/** The chip name of a linked entity. */
export function chipLabel(r: EntityRosters, link: NoteEntityLink): string {
  if (!r.settled) return '加载中…'
  const hit = r.rosters[link.entity_type]?.find((o) => o.id === link.entity_id)
  if (hit) return hit.chip ?? '(已删除)'
  const key = linkKey(link)
  if (!r.looked.has(key)) return '加载中…'
  return r.looked.get(key) ?? '(已删除)'
}

/** The link editor of a note: chips of the linked entities and a picker per kind. */
export function EntityPicker({
  value,
  onChange,
  rosters,
}: {
  value: NoteEntityLink[]
  onChange: (links: NoteEntityLink[]) => void
  rosters: EntityRosters
}) {
  const [kind, setKind] = useState<NoteEntityType>('contact')
  const label = ENTITY_KIND_LABEL[kind]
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
        {ENTITY_LABELS.map(([k, text]) => (
          <button key={k} type="button" role="tab" aria-selected={k === kind} className={k === kind ? 'is-active' : ''} onClick={() => setKind(k)}>
            + {text}
          </button>
        ))}
      </div>
      <SearchablePicker
        aria-label={`关联${label}`}
        value=""
        options={rosters.rosters[kind]}
        placeholder={`搜索${label}…`}
        emptyText="没有匹配项"
        onChange={(id) => {
          if (!id || value.some((l) => l.entity_type === kind && l.entity_id === id)) return
          onChange([...value, { entity_type: kind, entity_id: id }])
        }}
      />
    </div>
  )
}

export default EntityPicker
