// The new-event and edit-event form, with the participants recorded as links
// in the event's own save.  An edit sends only the fields the user changed,
// and the participants the user put on or took off over those stored now,
// so what a sync pass brought while the form stayed open stays.

import { useState, type FormEvent, type ReactNode } from 'react'
import { useNavigate } from 'react-router'
import { CategoryPicker } from './CategoryPicker'
import { EVENT_PRESETS } from './categoryPresets'
import { ContactMultiPicker } from '../../components/ContactMultiPicker'
import { ProjectPickerField, WorkFormFrame } from './workForms'
import { useAdapter, type Event, type UpdateEventInput } from '../../lib/adapter'
import { useCreateEvent, useUpdateEvent } from '../../lib/data/events'
import { useProjectChoices } from '../../lib/data/projects'
import { safeReturnPath } from '../../utils/backNavigation'
import { endAfterStart, localInputToIso, parseLocalInput, toLocalInput } from '../../utils/dates'
import { errorText, saveErrorText } from '../../utils/errors'
import { chosenEventType, eventTypeWord } from '../../utils/recordLabels'
import { loadParticipants, namedParticipants, syncParticipants } from './participants'
import { changedMembers, mergedIds } from '../../utils/editedFields'
import './calendar.css'
import { changedFrom, useFormCancel, useUnsavedGuard } from '../../hooks/useLeaveGuard'

export const LEAD_CHOICES: { label: string; value: number | null }[] = [
  { label: '不提醒', value: null },
  { label: '准时', value: 0 },
  { label: '提前 5 分钟', value: 5 },
  { label: '提前 15 分钟', value: 15 },
  { label: '提前 30 分钟', value: 30 },
  { label: '提前 1 小时', value: 60 },
  { label: '提前 1 天', value: 1440 },
]

export interface EventFields {
  title: string
  start: string
  end: string
  type: string
  lead: number | null
  location: string
  projectId: string
  participants: string[]
}

/** Said when a save is refused for an end that is not after the start. */
export const END_BEFORE_START = '结束时间需晚于开始时间'

/** The stored event as field values; the end rule applied once. */
export function fieldsOfEvent(e: Event, participantIds: string[]): EventFields {
  // participantIds: the live participants (loadParticipants gives the main
  // contact of an event without links).
  const start = toLocalInput(e.start_at)
  return {
    title: e.title,
    start,
    end: endAfterStart(start, toLocalInput(e.end_at)),
    type: e.type || '会议',
    lead: e.reminder_lead_minutes,
    location: e.location ?? '',
    projectId: e.project_id ?? '',
    participants: participantIds,
  }
}

export interface EventFormProps {
  userId: string
  from: string | null
  initial: EventFields
  /** The stored event when editing. */
  stored?: Event
  /** Participants whose contact was deleted: not in the form, their links left alone. */
  deletedParticipants?: readonly string[]
  /** Said above the form (the event deleted elsewhere while it stayed open). */
  notice?: ReactNode
}

/** The stored fields the form's values make (the participants aside). */
function eventInput(f: EventFields) {
  const location = f.location.trim()
  return {
    title: f.title.trim(),
    type: f.type,
    // A start that reads as no time is refused before anything is sent.
    start_at: localInputToIso(f.start) ?? '',
    end_at: localInputToIso(f.end),
    location: location === '' ? null : location,
    project_id: f.projectId === '' ? null : f.projectId,
    reminder_lead_minutes: f.lead,
  }
}

/** The participants to store: the user's order first, then those put on elsewhere meanwhile. */
function participantsToStore(filled: string[], typed: string[], stored: string[]): string[] {
  const merged = mergedIds(filled, typed, stored)
  return [...typed.filter((id) => merged.includes(id)), ...merged.filter((id) => !typed.includes(id))]
}

export function EventForm({ userId, from, initial, stored, deletedParticipants = [], notice }: EventFormProps) {
  const adapter = useAdapter()
  const createEvent = useCreateEvent()
  const updateEvent = useUpdateEvent()
  const navigate = useNavigate()
  const [f, setF] = useState<EventFields>(initial)
  // What the form was filled with: an edit sends what differs from it.
  const [filled] = useState<EventFields>(initial)
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  // The new form holds the event once made, so a save after a failed
  // participant call updates it instead of making a second one.
  const [madeId, setMadeId] = useState<string | null>(null)
  const leave = useUnsavedGuard(changedFrom(initial, f), { snapshot: () => f, base: () => initial, restore: (kept) => setF({ ...initial, ...kept }) })
  const set = <K extends keyof EventFields>(k: K, v: EventFields[K]) => setF((prev) => ({ ...prev, [k]: v }))
  const editing = stored !== undefined
  const eventId = stored?.id ?? madeId

  const linked = useProjectChoices(userId, '', f.projectId).chosen
  const back = safeReturnPath(from, '/calendar')
  const cancel = useFormCancel(back)

  const title = editing ? '编辑日程' : linked ? `为「${linked.title}」新建日程` : '新建日程'
  const subtitle = editing ? undefined : linked ? '关联到当前项目，便于在项目页追溯' : '会面、纪念日、截止'

  const onStart = (value: string) => {
    setF((prev) => ({ ...prev, start: value, end: parseLocalInput(value) ? endAfterStart(value, prev.end) : prev.end }))
  }

  const leadKnown = LEAD_CHOICES.some((c) => c.value === f.lead)

  const submit = async (e: FormEvent) => {
    e.preventDefault()
    const trimmed = f.title.trim()
    const startAt = localInputToIso(f.start)
    if (trimmed === '' || !startAt || saving) return
    if (f.end !== '' && endAfterStart(f.start, f.end) !== f.end) {
      setError(END_BEFORE_START)
      return
    }
    setSaving(true)
    setError(null)
    const fields = { ...eventInput(f), contact_id: f.participants[0] ?? null }
    try {
      // The backend links the participants with the event in one call and
      // sends them back named; one that does not has them linked one by one.
      const linksOf = (chosen: string[]) => async (saved: Event) => {
        if (!saved.participants) await syncParticipants(adapter, saved.id, chosen, new Set(deletedParticipants))
      }
      const links = linksOf(f.participants)
      if (eventId && stored) {
        const input: UpdateEventInput = { id: eventId, ...changedMembers(eventInput(filled), eventInput(f)) }
        if (JSON.stringify(filled.participants) !== JSON.stringify(f.participants)) {
          // The participants as stored now, with the user's own changes.
          const now = await adapter.events.get(eventId)
          const people = namedParticipants(now) ?? (await loadParticipants(adapter, eventId, now.contact_id))
          const live = people.filter((p) => !p.deleted).map((p) => p.id)
          const chosen = participantsToStore(filled.participants, f.participants, live)
          input.participant_contact_ids = chosen
          if ((chosen[0] ?? null) !== (now.contact_id ?? null)) input.contact_id = chosen[0] ?? null
          await updateEvent(input, linksOf(chosen))
        } else if (Object.keys(input).length > 1) {
          await updateEvent(input)
        }
      } else if (eventId) {
        await updateEvent({ id: eventId, ...fields, participant_contact_ids: f.participants }, links)
      } else {
        await createEvent(
          {
            user_id: userId,
            ...fields,
            participant_contact_ids: f.participants.length > 0 ? f.participants : null,
          },
          (made) => {
            setMadeId(made.id)
            return links(made)
          },
        )
      }
      leave.release()
      navigate(back)
    } catch (err) {
      const text = editing ? saveErrorText(err) : errorText(err)
      setError(text)
      setSaving(false)
      if (editing) {
        console.error('[event] update failed:', err)
        window.alert(`保存日程失败：${text}`)
      }
    }
  }

  return (
    <WorkFormFrame
      title={title}
      subtitle={subtitle}
      notice={notice}
      error={error}
      linked={linked}
      back={back}
      onSubmit={submit}
      recordTitle={f.title}
      titlePlaceholder={editing ? undefined : '例：跟张三晚饭'}
      onRecordTitle={(v) => set('title', v)}
      saving={saving}
      canSave={f.title.trim() !== '' && f.start !== ''}
      onCancel={cancel}
    >
      <label className="field">
        <span className="field__label">开始时间 *</span>
        <input className="input" type="datetime-local" required value={f.start} onChange={(e) => onStart(e.target.value)} />
      </label>
      <label className="field">
        <span className="field__label">{editing ? '结束时间' : '结束时间（默认 +1 小时）'}</span>
        <input className="input" type="datetime-local" required={!editing} value={f.end} onChange={(e) => set('end', e.target.value)} />
      </label>
      <div className="field">
        <span className="field__label">类型</span>
        <span>
          <CategoryPicker
            aria-label="类型"
            value={eventTypeWord(f.type)}
            presets={EVENT_PRESETS}
            onChange={(v) => set('type', chosenEventType(initial.type, v))}
          />
        </span>
      </div>
      <label className="field">
        <span className="field__label">提醒</span>
        <select
          className="input event-form__lead"
          value={f.lead === null ? '' : String(f.lead)}
          onChange={(e) => set('lead', e.target.value === '' ? null : Number(e.target.value))}
        >
          {LEAD_CHOICES.map((c) => (
            <option key={c.label} value={c.value === null ? '' : String(c.value)}>
              {c.label}
            </option>
          ))}
          {!leadKnown && f.lead !== null && <option value={String(f.lead)}>提前 {f.lead} 分钟</option>}
        </select>
      </label>
      <label className="field">
        <span className="field__label">地点</span>
        <input className="input" value={f.location} placeholder="可选" onChange={(e) => set('location', e.target.value)} />
      </label>
      <ProjectPickerField userId={userId} value={f.projectId} onChange={(v) => set('projectId', v)} />
      <div className="field">
        <span className="field__label">参与者（可多选）</span>
        <ContactMultiPicker selectedIds={f.participants} onChange={(ids) => set('participants', ids)} />
      </div>
    </WorkFormFrame>
  )
}
