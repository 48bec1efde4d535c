// One contact: header card, keep-in-touch state, events, actions, notes that
// link here and interactions, with a form that logs a new interaction.

import { lazy, Suspense, useRef, useState } from 'react'
import { Link, useNavigate, useParams, useSearchParams } from 'react-router'
import type { UseQueryResult } from '@tanstack/react-query'
import { DetailActions } from '../../components/DetailActions'
import { ContactAvatar } from '../../components/Avatar'
import { LoadMoreButton, loadingMore } from '../../components/LoadMoreButton'
import { BacklinksPanel } from '../../components/BacklinksPanel'
import { CadencePicker } from './CadencePicker'
import { GraphTab, isGraphTabActive } from '../graph'
import { ChannelChip, InteractionSourceTag } from '../../components/InteractionSourceTag'
import { ReminderCountdown } from '../../components/ReminderCountdown'
import { useAdapter, type Contact, type Interaction } from '../../lib/adapter'
import { useUserId } from '../../lib/data/start'
import { useContactActions } from '../../lib/data/actions'
import { useContact, useDeleteContact, useUpdateContact, useUploadAvatar } from '../../lib/data/contacts'
import { useContactEvents } from '../../lib/data/events'
import { useContactInteractions, useCreateInteraction } from '../../lib/data/interactions'
import { avatarUrlFor } from '../../utils/avatarUrl'
import { backTarget, safeReturnPath } from '../../utils/backNavigation'
import { avatarBg } from '../../utils/contactColor'
import { errorText } from '../../utils/errors'
import { readBytes } from '../../platform/fileRead'
import { isImeComposing } from '../../utils/ime'
import { dayLabel, dayTimeLabel, importanceBadge } from '../../utils/recordLabels'
import { tagColor } from '../../utils/tagColor'
import '../../styles/records.css'
import './AvatarModals.css'
import { clipText } from '../../utils/clipText'
import { GoneElsewhere, isGone, LoadFailure } from '../../components/LoadFailure'
import { useUnsavedGuard } from '../../hooks/useLeaveGuard'
import { keptText } from '../../hooks/useUnsavedInput'
import { statusMeta } from '../../components/StatusPicker'
import { useStillHere } from '../../hooks/useStillHere'

const AvatarCropModal = lazy(() => import('./AvatarCropModal'))
const AvatarViewModal = lazy(() => import('./AvatarViewModal'))

export const AVATAR_ACCEPT = 'image/png,image/jpeg,image/webp,image/gif'
export const EMPTY_CROP = '裁剪结果为空，请重新选择图片'

export const DELETE_CONTACT_CONFIRM = '确定要删除这个联系人吗？此操作不可恢复。'

/** Rows each of the page's lists shows at first and adds with each "加载更多". */
const PAGE = 20

export const CONTACT_CHANNELS = [
  { value: '', label: '渠道（可选）' },
  { value: '微信', label: '微信' },
  { value: '电话', label: '电话' },
  { value: '邮件', label: '邮件' },
  { value: '见面', label: '见面' },
]

const BASIC_FIELDS: [keyof Contact, string][] = [
  ['name', '姓名'],
  ['company', '公司'],
  ['title', '职位'],
  ['address', '地址'],
  ['email', '邮箱'],
  ['phone', '电话'],
  ['wechat', '微信'],
]

function displayName(c: Contact): string {
  return clipText(c.nickname || c.name || '?')
}

function useBaseUrl(): string {
  return useAdapter().baseUrl ?? ''
}

export default function ContactDetail() {
  const { id = '' } = useParams()
  // Another contact's address starts with a fresh page (form, errors).
  return <ContactPage key={id} id={id} />
}

function ContactPage({ id }: { id: string }) {
  const navigate = useNavigate()
  const markHere = useStillHere()
  const userId = useUserId()
  const baseUrl = useBaseUrl()
  const deleteContact = useDeleteContact()
  const updateContact = useUpdateContact()
  const uploadAvatarPicture = useUploadAvatar()
  const [params] = useSearchParams()
  const from = params.get('from')
  const back = backTarget(from, '/contacts')
  const graph = isGraphTabActive(params)
  const [deleting, setDeleting] = useState(false)
  const [banner, setBanner] = useState<string | null>(null)
  const [cadenceState, setCadenceState] = useState<'idle' | 'saving' | 'failed'>('idle')
  const [cropFile, setCropFile] = useState<File | null>(null)
  const [uploading, setUploading] = useState(false)
  const [uploadError, setUploadError] = useState<string | null>(null)
  const [viewing, setViewing] = useState(false)
  const fileInput = useRef<HTMLInputElement>(null)

  const contact = useContact(id)
  // Each list shows PAGE rows at first and PAGE more with each "加载更多".
  const [limits, setLimits] = useState({ events: PAGE, actions: PAGE, interactions: PAGE })
  const more = (list: keyof typeof limits) => () => setLimits((l) => ({ ...l, [list]: l[list] + PAGE }))
  const events = useContactEvents(userId, id, limits.events)
  const actions = useContactActions(userId, id, limits.actions)
  const interactions = useContactInteractions(userId, id, limits.interactions)
  // The interaction being typed: it outlives the form when a pass finds
  // the contact deleted, and stays on screen to be copied.
  const [draft, setDraft] = useState<InteractionDraft>({ channel: '', summary: '' })
  const now = new Date()

  if (contact.isError && !contact.data) return <LoadFailure error={contact.error} kind="联系人" back="/contacts" backLabel="返回联系人" />
  if (!contact.data) return <p className="loading-line">加载中</p>
  if (isGone(contact)) return <GoneElsewhere kind="联系人" back={back.to} backLabel={back.label} unsaved={draft.summary.trim()} />
  const c = contact.data
  const name = displayName(c)
  const badge = importanceBadge(c.importance)
  const here = `/contacts/${id}`
  const editFrom = encodeURIComponent(from ?? here)
  const anyLoading = events.isPending || actions.isPending || interactions.isPending
  const picture = avatarUrlFor(c, { baseUrl })

  async function remove() {
    if (!window.confirm(DELETE_CONTACT_CONFIRM)) return
    setDeleting(true)
    setBanner(null)
    const stillHere = markHere()
    try {
      await deleteContact(id)
      // A user who meanwhile opened another page stays there.
      if (stillHere()) navigate(safeReturnPath(from, '/contacts'))
    } catch (e) {
      setBanner('删除失败：' + errorText(e))
      setDeleting(false)
    }
  }

  async function changeCadence(days: number | null) {
    setCadenceState('saving')
    try {
      // The importance default is sent as 0, which clears the override.
      await updateContact({ id, keep_in_touch_cadence_days: days && days > 0 ? days : 0 })
      setCadenceState('idle')
    } catch {
      setCadenceState('failed')
    }
  }

  async function uploadAvatar(picture: Blob) {
    setCropFile(null)
    setUploading(true)
    setUploadError(null)
    try {
      if (picture.size === 0) throw new Error(EMPTY_CROP)
      await uploadAvatarPicture({
        owner_id: id,
        bytes: await readBytes(picture),
        mime: picture.type || 'image/webp',
        filename: 'avatar.webp',
      })
    } catch (e) {
      setUploadError(errorText(e))
    } finally {
      setUploading(false)
    }
  }

  const basics = BASIC_FIELDS.filter(([k]) => typeof c[k] === 'string' && (c[k] as string) !== '')

  return (
    <div className="page">
      <div className="page-header__back">
        <Link to={back.to}>{back.label}</Link>
      </div>
      {banner ? (
        <p className="error-banner" role="alert">
          {banner}
        </p>
      ) : null}
      <section className="card contact-head" style={{ display: 'flex', flexWrap: 'wrap', gap: 20, alignItems: 'flex-start', marginBottom: 16 }}>
        {picture ? (
          <button
            type="button"
            className="avatar-head__button"
            style={{ background: avatarBg(name) }}
            title="点击查看大图"
            aria-label="查看大图"
            onClick={() => setViewing(true)}
          >
            <ContactAvatar contact={c} size={88} />
          </button>
        ) : (
          <span style={{ borderRadius: '50%', background: avatarBg(name), display: 'inline-flex' }}>
            <ContactAvatar contact={c} size={88} />
          </span>
        )}
        <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 8 }}>
          <h1 className="page-header__title contact-head__title" style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
            <span className="contact-head__name" title={name}>
              {name}
            </span>
            {badge ? (
              <span className="importance-badge" style={{ background: badge.bg, color: badge.fg }}>
                {badge.label}
              </span>
            ) : null}
          </h1>
          {c.tags && c.tags.length > 0 ? (
            <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap' }}>
              {c.tags.map((t) => {
                const color = tagColor(t)
                return (
                  <Link
                    key={t.id}
                    className="tag-chip"
                    to={`/tags/${encodeURIComponent(t.id)}`}
                    style={{ color, background: color + '14', borderColor: color + '40' }}
                  >
                    <span className="tag-chip__dot" style={{ background: color }} />
                    {t.name}
                  </Link>
                )
              })}
            </div>
          ) : null}
        </div>
        <div className="page-header__actions contact-head__actions">
          <DetailActions edit={`/contacts/${encodeURIComponent(id)}/edit?from=${editFrom}`} deleting={deleting} onDelete={() => void remove()}>
            <span className="avatar-change">
              <button
                type="button"
                className="btn btn--secondary"
                disabled={uploading}
                style={uploading ? { opacity: 0.6 } : undefined}
                onClick={() => fileInput.current?.click()}
              >
                {uploading ? '上传中…' : '更换头像'}
              </button>
              <input
                ref={fileInput}
                type="file"
                accept={AVATAR_ACCEPT}
                hidden
                data-testid="avatar-file"
                aria-label="选择头像图片"
                onChange={(e) => {
                  const file = e.target.files?.[0]
                  // Cleared so the same file can be chosen again.
                  e.target.value = ''
                  if (file) setCropFile(file)
                }}
              />
              {uploadError !== null ? (
                <span className="avatar-change__error" role="alert">
                  {uploadError}
                </span>
              ) : null}
            </span>
          </DetailActions>
        </div>
      </section>

      {cropFile || (viewing && picture) ? (
        <Suspense fallback={null}>
          {cropFile ? <AvatarCropModal file={cropFile} onCancel={() => setCropFile(null)} onConfirm={(p) => void uploadAvatar(p)} /> : null}
          {viewing && picture ? <AvatarViewModal src={picture} alt={name} onClose={() => setViewing(false)} /> : null}
        </Suspense>
      ) : null}

      <GraphTab center={{ type: 'contact', id }} creatable={['project', 'event', 'action', 'note', 'interaction']} detailLabel="详情" graphLabel="🕸️ 关系图" />

      {graph ? null : (
        <>
          {basics.length > 0 ? (
            <section className="section" aria-label="基本信息">
              <div className="section__header">
                <h2 className="section__title">基本信息</h2>
              </div>
              <div className="card" style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(180px, 1fr))', gap: 12 }}>
                {basics.map(([k, label]) => (
                  <div key={k} className="contact-basics__item">
                    <div className="field__label">{label}</div>
                    <div className="contact-basics__value">{c[k] as string}</div>
                  </div>
                ))}
              </div>
            </section>
          ) : null}

          <section className="section" aria-label="保持联系">
            <div className="section__header">
              <h2 className="section__title">保持联系</h2>
            </div>
            <div className="card" style={{ display: 'flex', gap: 12, alignItems: 'center', flexWrap: 'wrap' }}>
              <CadencePicker importance={c.importance || 'low'} value={c.keep_in_touch_cadence_days} onChange={(d) => void changeCadence(d)} />
              {cadenceState === 'saving' ? <span className="field__help">保存中…</span> : null}
              {cadenceState === 'failed' ? <span className="field__error">保存失败</span> : null}
              <ReminderCountdown
                lastInteractionAt={c.last_interaction_at}
                importance={c.importance}
                cadenceDays={c.keep_in_touch_cadence_days}
                size="md"
              />
              <span className="field__help">调整后系统会按这个周期提醒你再次联系</span>
            </div>
          </section>

          <RelatedSection
            title="相关日程"
            newLabel="+ 新建日程"
            newTo={`/events/new?contactId=${encodeURIComponent(id)}&from=${encodeURIComponent(here)}`}
            allTo="/calendar"
            empty="没有相关日程"
            loading={anyLoading}
            query={events}
            limit={limits.events}
            onMore={more('events')}
            row={(e) => ({
              key: e.id,
              to: `/events/${encodeURIComponent(e.id)}?from=${encodeURIComponent(here)}`,
              // A past event the sweep archived: dimmed and marked, as the calendar shows it.
              icon: e.archived_at ? '📦' : '📅',
              title: e.title,
              done: false,
              archived: !!e.archived_at,
              detail: dayLabel(e.start_at, now),
            })}
          />
          <RelatedSection
            title="待办"
            newLabel="+ 新建待办"
            newTo={`/actions/new?contactId=${encodeURIComponent(id)}&from=${encodeURIComponent(here)}`}
            allTo="/actions"
            empty="没有相关待办"
            loading={anyLoading}
            query={actions}
            limit={limits.actions}
            onMore={more('actions')}
            row={(a) => ({
              key: a.id,
              to: `/actions/${encodeURIComponent(a.id)}?from=${encodeURIComponent(here)}`,
              icon: a.status === 'done' ? '✅' : '📌',
              title: a.title,
              done: a.status === 'done',
              detail: statusMeta(a.status).label,
            })}
          />

          <BacklinksPanel entityType="contact" entityId={id} />

          <InteractionsSection
            draft={draft}
            setDraft={setDraft}
            contactId={id}
            userId={userId}
            loading={anyLoading}
            interactions={interactions}
            limit={limits.interactions}
            onMore={more('interactions')}
            now={now}
          />
        </>
      )}
    </div>
  )
}

interface InteractionDraft {
  channel: string
  summary: string
}

function InteractionsSection({
  draft,
  setDraft,
  contactId,
  userId,
  loading,
  interactions,
  limit,
  onMore,
  now,
}: {
  draft: InteractionDraft
  setDraft: (change: (d: InteractionDraft) => InteractionDraft) => void
  contactId: string
  userId: string | null
  loading: boolean
  interactions: UseQueryResult<Interaction[]>
  limit: number
  onMore: () => void
  now: Date
}) {
  const createInteraction = useCreateInteraction()
  const { channel, summary } = draft
  const setChannel = (v: string) => setDraft((d) => ({ ...d, channel: v }))
  const setSummary = (v: string) => setDraft((d) => ({ ...d, summary: v }))
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  useUnsavedGuard(summary.trim() !== '', {
    snapshot: () => ({ channel, summary }),
    restore: (kept) => {
      setChannel(keptText(kept, 'channel') ?? '')
      setSummary(keptText(kept, 'summary') ?? '')
    },
  })
  const here = `/contacts/${contactId}`

  async function log() {
    const text = summary.trim()
    if (!text || saving || !userId) return
    setSaving(true)
    setError(null)
    try {
      const ch = channel.trim()
      await createInteraction({
        user_id: userId,
        contact_id: contactId,
        occurred_at: new Date().toISOString(),
        channel: ch ? ch : null,
        summary: text,
      })
      setSummary('')
      setChannel('')
    } catch (e) {
      setError(errorText(e))
    } finally {
      setSaving(false)
    }
  }

  return (
    <section className="section" aria-label="互动">
      <div className="section__header">
        <h2 className="section__title">互动</h2>
      </div>
      <form
        className="card"
        style={{ display: 'flex', flexDirection: 'column', gap: 8, marginBottom: 10 }}
        onSubmit={(e) => {
          e.preventDefault()
          void log()
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && isImeComposing(e)) e.preventDefault()
        }}
      >
        <select className="select" aria-label="渠道" value={channel} onChange={(e) => setChannel(e.target.value)}>
          {CONTACT_CHANNELS.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
        <textarea
          className="textarea"
          required
          aria-label="互动内容"
          placeholder="+ 记一笔这次互动…"
          value={summary}
          onChange={(e) => setSummary(e.target.value)}
          onKeyDown={(e) => {
            // Ctrl+Enter records; a plain Enter starts a new line.
            if (e.key !== 'Enter' || !(e.ctrlKey || e.metaKey) || isImeComposing(e)) return
            e.preventDefault()
            void log()
          }}
        />
        {error !== null ? (
          <p className="field__error" role="alert">
            保存失败：{error}
          </p>
        ) : null}
        <div className="form-actions">
          <button type="submit" className="btn btn--primary btn--sm" disabled={saving || summary.trim() === ''}>
            {saving ? '保存中…' : '记录'}
          </button>
        </div>
      </form>
      {loading ? (
        <p className="field__help">加载中</p>
      ) : interactions.isError ? (
        <p className="error-banner">加载失败：{errorText(interactions.error)}</p>
      ) : (interactions.data ?? []).length === 0 ? (
        <p className="field__help">还没有互动记录</p>
      ) : (
        <ul className="item-cards">
          {interactions.data!.slice(0, limit).map((i) => (
            <li key={i.id}>
              <Link className="card search-row" to={`/interactions/${encodeURIComponent(i.id)}?from=${encodeURIComponent(here)}`}>
                <span aria-hidden="true">💬</span>
                <span className="search-row__detail row-keep">{dayTimeLabel(i.occurred_at, now)}</span>
                <span className="search-row__title">{i.summary}</span>
                <InteractionSourceTag source={i.source} />
                {i.channel ? <ChannelChip channel={i.channel} /> : null}
              </Link>
            </li>
          ))}
        </ul>
      )}
      {loading ? null : <MoreButton query={interactions} limit={limit} onMore={onMore} />}
    </section>
  )
}

/** "加载更多" while the list's answer holds a row beyond the shown ones. */
function MoreButton<T>({ query, limit, onMore }: { query: UseQueryResult<T[]>; limit: number; onMore: () => void }) {
  return (query.data ?? []).length > limit ? <LoadMoreButton fetching={loadingMore(query)} onMore={onMore} /> : null
}

interface RelatedRow {
  key: string
  to: string
  icon: string
  title: string
  done: boolean
  /** Archived: dimmed and titled 已归档. */
  archived?: boolean
  detail: string
}

/** The events or actions of the contact, with their new and all links. */
function RelatedSection<T>({
  title,
  newLabel,
  newTo,
  allTo,
  empty,
  loading,
  query,
  limit,
  onMore,
  row,
}: {
  title: string
  newLabel: string
  newTo: string
  allTo: string
  empty: string
  loading: boolean
  query: UseQueryResult<T[]>
  limit: number
  onMore: () => void
  row: (item: T) => RelatedRow
}) {
  const rows = (query.data ?? []).slice(0, limit).map(row)
  return (
    <section className="section" aria-label={title}>
      <div className="section__header">
        <h2 className="section__title">{title}</h2>
        <span style={{ display: 'flex', gap: 10 }}>
          <Link className="section__more" to={newTo}>
            {newLabel}
          </Link>
          <Link className="section__more" to={allTo}>
            全部 →
          </Link>
        </span>
      </div>
      {loading ? (
        <p className="field__help">加载中</p>
      ) : query.isError ? (
        <p className="error-banner">加载失败：{errorText(query.error)}</p>
      ) : rows.length === 0 ? (
        <p className="field__help">{empty}</p>
      ) : (
        <ul className="item-cards">
          {rows.map((r) => (
            <li key={r.key}>
              <Link className={`card search-row${r.archived ? ' search-row--archived' : ''}`} title={r.archived ? '已归档' : undefined} to={r.to}>
                <span aria-hidden="true">{r.icon}</span>
                <span className="search-row__title" style={r.done ? { textDecoration: 'line-through', color: 'var(--fg-subtle)' } : undefined}>
                  {r.title}
                </span>
                <span className="search-row__detail row-keep">{r.detail}</span>
              </Link>
            </li>
          ))}
        </ul>
      )}
      {loading ? null : <MoreButton query={query} limit={limit} onMore={onMore} />}
    </section>
  )
}
