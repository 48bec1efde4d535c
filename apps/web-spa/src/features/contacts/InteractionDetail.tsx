// One interaction: view, edit (time, channel, summary) and delete, with its
// graph tab, the records it points to and the notes that link to it.  An
// edit sends only the fields the user changed from what the form was filled
// with, so what a sync pass brought while it stayed open stays.

import { useEffect, useRef, useState, type RefObject } from 'react'
import { Link, useNavigate, useParams, useSearchParams } from 'react-router'
import { BacklinksPanel } from '../../components/BacklinksPanel'
import { GraphTab, isGraphTabActive } from '../graph'
import { InteractionSourceTag } from '../../components/InteractionSourceTag'
import { DetailActions } from '../../components/DetailActions'
import { PageHeader } from '../../components/PageHeader'
import type { Contact, Interaction } from '../../lib/adapter'
import { useAction } from '../../lib/data/actions'
import { useContact } from '../../lib/data/contacts'
import { useEvent } from '../../lib/data/events'
import { useDeleteInteraction, useInteraction, useUpdateInteraction } from '../../lib/data/interactions'
import { returnPath } from '../../utils/backNavigation'
import { formatLocal, localInputToIso, parseInstant, toLocalInput } from '../../utils/dates'
import { errorText, saveErrorText } from '../../utils/errors'
import { isImeComposing } from '../../utils/ime'
import '../../styles/records.css'
import { GoneElsewhere, GoneWhileOpen, isGone, LoadFailure } from '../../components/LoadFailure'
import { changedMembers } from '../../utils/editedFields'
import { RECORD_KINDS } from '../../utils/recordKinds'
import { changedFrom, mayDiscard, useUnsavedGuard } from '../../hooks/useLeaveGuard'
import { keptText, useKeptInputWaits } from '../../hooks/useUnsavedInput'
import { DateTimeInput } from '../../components/DateTimeInput'

export const CHANNELS = [
  { value: '', label: '无' },
  { value: '微信', label: '微信' },
  { value: '电话', label: '电话' },
  { value: '邮件', label: '邮件' },
  { value: '见面', label: '见面' },
]

export const DELETE_INTERACTION_CONFIRM = '确定要删除这条互动记录吗？此操作不可恢复。'

/** The back link: "from" when it is one of the list or detail pages, else the contact, else the list. */
export function interactionBack(from: string | null, contactId: string | null): { to: string; label: string } {
  const back = returnPath(from)
  if (back !== null) return { to: back, label: back === '/today' ? '← 今天' : contactId ? '← 联系人' : '← 联系人列表' }
  if (contactId) return { to: `/contacts/${encodeURIComponent(contactId)}`, label: '← 联系人' }
  return { to: '/contacts', label: '← 联系人列表' }
}

/** "2026/12/5 14:30" */
function longTime(text: string): string {
  const d = parseInstant(text)
  if (!d) return text
  return formatLocal(d).replace(/^(\d{4})-(\d{2})-(\d{2})T/, (_m, y, mo, da) => `${y}/${Number(mo)}/${Number(da)} `)
}

export default function InteractionDetail() {
  const { id = '' } = useParams()
  return <InteractionPage key={id} id={id} />
}

function InteractionPage({ id }: { id: string }) {
  const navigate = useNavigate()
  const deleteInteraction = useDeleteInteraction()
  const [params] = useSearchParams()
  const graph = isGraphTabActive(params)
  const [editing, setEditing] = useState(false)
  // Both 取消 buttons ask before the changed fields are dropped.
  const editChanged = useRef(false)
  const cancelEdit = () => {
    if (!mayDiscard(editChanged.current)) return
    editChanged.current = false
    setEditing(false)
  }
  const [deleting, setDeleting] = useState(false)
  const [banner, setBanner] = useState<string | null>(null)
  // An edit kept when the program last ended opens the editor, which offers it back.
  const keptEdit = useKeptInputWaits()
  useEffect(() => {
    if (keptEdit) setEditing(true)
  }, [keptEdit])
  // The graph tab closes the edit (leaving it with changes was asked about):
  // its 取消 would otherwise stay in the header with no form in sight.
  useEffect(() => {
    if (graph) setEditing(false)
  }, [graph])

  const interaction = useInteraction(id)
  const it = interaction.data
  const contact = useContact(it?.contact_id ?? '', { enabled: !!it?.contact_id })
  const event = useEvent(it?.event_id ?? '', { enabled: !!it?.event_id })
  const action = useAction(it?.action_id ?? '', { enabled: !!it?.action_id })

  if (interaction.isError && !it) return <LoadFailure error={interaction.error} kind="互动" back="/contacts" backLabel="返回联系人" />
  if (!it) return <p className="loading-line">加载中</p>
  const loadedContact: Contact | undefined = contact.data
  const contactId = it.contact_id
  const back = interactionBack(params.get('from'), loadedContact ? loadedContact.id : null)
  // Deleted elsewhere: an edit under way stays open, told it cannot be saved.
  if (isGone(interaction) && !editing) return <GoneElsewhere kind="互动" back={back.to} backLabel={back.label} />

  async function remove() {
    if (!window.confirm(DELETE_INTERACTION_CONFIRM)) return
    setDeleting(true)
    setBanner(null)
    try {
      await deleteInteraction(id, contactId)
      navigate(loadedContact ? `/contacts/${encodeURIComponent(loadedContact.id)}` : '/contacts')
    } catch (e) {
      setBanner('删除失败：' + errorText(e))
      setDeleting(false)
    }
  }

  const here = `/interactions/${id}`
  const related =
    contact.data || event.data || action.data ? (
      <section className="view-section">
        <h2 className="view-section__title">关联记录</h2>
        <div className="card related-links">
          {contact.data ? (
            <Link to={`/contacts/${encodeURIComponent(contact.data.id)}?from=${encodeURIComponent(here)}`}>
              {RECORD_KINDS.contact.icon} {contact.data.nickname || contact.data.name || '?'}
            </Link>
          ) : null}
          {event.data ? <Link to={`/events/${encodeURIComponent(event.data.id)}?from=${encodeURIComponent(here)}`}>{RECORD_KINDS.event.icon} {event.data.title}</Link> : null}
          {action.data ? <Link to={`/actions/${encodeURIComponent(action.data.id)}?from=${encodeURIComponent(here)}`}>{RECORD_KINDS.action.icon} {action.data.title}</Link> : null}
        </div>
      </section>
    ) : null

  return (
    <div className="page page--narrow">
      <PageHeader
        back={<Link to={back.to}>{back.label}</Link>}
        title="💬 互动记录"
        subtitle={longTime(it.occurred_at)}
        actions={
          editing ? (
            <button type="button" className="btn btn--secondary" onClick={cancelEdit}>
              取消
            </button>
          ) : (
            <DetailActions edit={() => setEditing(true)} deleting={deleting} onDelete={() => void remove()} />
          )
        }
      />
      {banner ? (
        <p className="error-banner" role="alert">
          {banner}
        </p>
      ) : null}
      {interaction.isError ? <GoneWhileOpen kind="互动" error={interaction.error} /> : null}
      <GraphTab center={{ type: 'interaction', id }} detailLabel="详情" graphLabel="🕸️ 关系图" />
      {graph ? null : editing ? (
        <EditForm
          interaction={it}
          onDone={() => setEditing(false)}
          onCancel={cancelEdit}
          changed={editChanged}
        />
      ) : (
        <View interaction={it} />
      )}
      {related}
      <BacklinksPanel entityType="interaction" entityId={id} />
    </div>
  )
}

function View({ interaction: it }: { interaction: Interaction }) {
  return (
    <>
      {it.channel ? (
        <section className="view-section">
          <h2 className="view-section__title">渠道</h2>
          <span className="badge badge--accent">{it.channel}</span>
        </section>
      ) : null}
      {it.source && it.source !== 'manual' ? (
        <section className="view-section">
          <h2 className="view-section__title">来源</h2>
          <div className="card">
            <InteractionSourceTag source={it.source} />
          </div>
        </section>
      ) : null}
      {it.summary ? (
        <section className="view-section">
          <h2 className="view-section__title">摘要</h2>
          <p className="card summary-text">{it.summary}</p>
        </section>
      ) : null}
    </>
  )
}

/** The stored fields the edit form's values make. */
function interactionInput(time: string, channel: string, summary: string) {
  const trimmed = channel.trim()
  return { summary, occurred_at: localInputToIso(time), channel: trimmed ? trimmed : null }
}

function EditForm({
  interaction: shown,
  onDone,
  onCancel,
  changed,
}: {
  interaction: Interaction
  onDone: () => void
  onCancel: () => void
  /** Whether the fields differ from the stored interaction, read by the page's 取消. */
  changed: RefObject<boolean>
}) {
  const updateInteraction = useUpdateInteraction()
  // What the form was filled with: later reads leave the typing alone, and a save sends what differs from it.
  const [it] = useState(shown)
  const [time, setTime] = useState(() => toLocalInput(it.occurred_at))
  const [channel, setChannel] = useState(it.channel ?? '')
  const [summary, setSummary] = useState(it.summary ?? '')
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const dirty = changedFrom([toLocalInput(it.occurred_at), it.channel ?? '', it.summary ?? ''], [time, channel, summary])
  changed.current = dirty
  const leave = useUnsavedGuard(dirty, {
    snapshot: () => ({ time, channel, summary }),
    base: () => ({ time: toLocalInput(it.occurred_at), channel: it.channel ?? '', summary: it.summary ?? '' }),
    restore: (kept) => {
      setTime(keptText(kept, 'time') ?? toLocalInput(it.occurred_at))
      setChannel(keptText(kept, 'channel') ?? (it.channel ?? ''))
      setSummary(keptText(kept, 'summary') ?? (it.summary ?? ''))
    },
  })
  const occurredAt = localInputToIso(time)
  // A stored channel outside the presets stays a choice of its own.
  const choices = CHANNELS.some((c) => c.value === (it.channel ?? '')) ? CHANNELS : [...CHANNELS, { value: it.channel ?? '', label: it.channel ?? '' }]
  const canSave = !saving && summary.trim() !== '' && occurredAt !== null

  async function save() {
    if (!canSave) return
    setSaving(true)
    setError(null)
    try {
      const changed = changedMembers(
        interactionInput(toLocalInput(it.occurred_at), it.channel ?? '', it.summary ?? ''),
        interactionInput(time, channel, summary),
      )
      if (Object.keys(changed).length > 0) await updateInteraction({ id: it.id, ...changed, occurred_at: changed.occurred_at ?? undefined }, shown.contact_id)
      leave.release()
      onDone()
    } catch (e) {
      setError(saveErrorText(e))
    } finally {
      setSaving(false)
    }
  }

  return (
    <form
      className="card view-section"
      aria-label="编辑"
      onSubmit={(e) => {
        e.preventDefault()
        void save()
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && isImeComposing(e)) e.preventDefault()
      }}
    >
      <h2 className="view-section__title">编辑</h2>
      <div className="field">
        <label className="field__label" htmlFor="interaction-time">
          时间
        </label>
        <DateTimeInput id="interaction-time" value={time} onChange={(e) => setTime(e.target.value)} />
      </div>
      <div className="field">
        <label className="field__label" htmlFor="interaction-channel">
          渠道
        </label>
        <select id="interaction-channel" className="select" value={channel} onChange={(e) => setChannel(e.target.value)}>
          {choices.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </div>
      <div className="field">
        <label className="field__label" htmlFor="interaction-summary">
          摘要
        </label>
        <textarea id="interaction-summary" className="textarea" rows={3} value={summary} onChange={(e) => setSummary(e.target.value)} />
      </div>
      {error !== null ? (
        <p className="field__error" role="alert">
          保存失败：{error}
        </p>
      ) : null}
      <div className="form-actions">
        <button type="button" className="btn btn--secondary" onClick={onCancel}>
          取消
        </button>
        <button type="submit" className="btn btn--primary" disabled={!canSave}>
          {saving ? '保存中…' : '保存'}
        </button>
      </div>
    </form>
  )
}
