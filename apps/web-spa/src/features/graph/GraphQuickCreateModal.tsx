import { useCallback, useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react'
import { useUserId } from '../../lib/data/start'
import { useCreateAction } from '../../lib/data/actions'
import { useCreateEvent } from '../../lib/data/events'
import { useCreateInteraction } from '../../lib/data/interactions'
import { useCreateNote } from '../../lib/data/notes'
import { useCreateProject, useSetProjectMember } from '../../lib/data/projects'
import { errorText } from '../../utils/errors'
import { TYPE_META, type GraphType } from './graph'
import './graph.css'
import { useBackdropClose, useDialogFocus } from '../../hooks/useDialogFocus'
import { mayDiscard } from '../../hooks/useLeaveGuard'
import { useRecoveryOffer, useUnsavedInput } from '../../hooks/useUnsavedInput'

export type QuickKind = 'project' | 'event' | 'action' | 'note' | 'interaction'

export const QUICK_KINDS: QuickKind[] = ['project', 'event', 'action', 'note', 'interaction']

const HINTS: Record<QuickKind, string> = {
  project: '长期协作的容器',
  event: '约见/会议/截止日',
  action: '下一步要做的',
  note: '随手记一段',
  interaction: '一次沟通互动',
}

export interface Center {
  type: GraphType
  id: string
}

interface FormProps {
  center: Center
  onBack: () => void
  onDone: (id: string) => void
  /** Tells the dialog whether the form holds typed text (closing it then asks first). */
  onTyped: (typed: boolean) => void
}

/** The recovery-copy key of a quick-create form: its centre and kind. */
export const graphFormRecoveryKey = (center: Center, kind: QuickKind) => `graph:${center.type}:${center.id}:${kind}`

/**
 * A form's typed text (its text fields, `texts`): told to the dialog, counted
 * by the quit question, kept as a recovery copy at an end that cannot ask
 * and offered back when the same form for the same centre next opens
 * (`restore` takes the kept texts).  Text being created is on its way.
 */
function useTypedText(
  center: Center,
  kind: QuickKind,
  texts: Record<string, string>,
  busy: boolean,
  onTyped: (typed: boolean) => void,
  restore: (kept: Record<string, string>) => void,
) {
  const typed = !busy && Object.values(texts).some((t) => t.trim() !== '')
  const key = graphFormRecoveryKey(center, kind)
  const textsRef = useRef(texts)
  textsRef.current = texts
  const restoreRef = useRef(restore)
  restoreRef.current = restore
  useEffect(() => onTyped(typed), [typed, onTyped])
  useEffect(() => () => onTyped(false), [onTyped])
  useUnsavedInput(typed, () => ({ key, text: JSON.stringify(textsRef.current) }))
  useRecoveryOffer(key, true, (copy) => {
    let kept: unknown = null
    try {
      kept = JSON.parse(copy.text)
    } catch {
      kept = null
    }
    if (kept === null || typeof kept !== 'object' || Array.isArray(kept)) return null
    const texts = Object.fromEntries(
      Object.entries(kept as Record<string, unknown>).filter((e): e is [string, string] => e[0] in textsRef.current && typeof e[1] === 'string'),
    )
    return Object.values(texts).some((t) => t.trim() !== '') ? () => restoreRef.current(texts) : null
  })
}

/** The local date and time to the minute, as a date-time field shows it. */
export function localMinute(d: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`
}

/** The shared frame of the five forms: fields, error, "返回" and the submit button. */
function useQuickSubmit(onDone: (id: string) => void) {
  const userId = useUserId()
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const run = async (check: () => string | null, create: (userId: string) => Promise<string>) => {
    if (busy) return
    const problem = check()
    if (problem) {
      setError(problem)
      return
    }
    setBusy(true)
    setError(null)
    try {
      if (!userId) throw new Error('未登录')
      // The new record's change refreshed every page its rows show on, the graphs among them.
      onDone(await create(userId))
    } catch (e) {
      setError(errorText(e))
      setBusy(false)
    }
  }
  return { busy, error, run }
}

function QuickForm({
  children,
  busy,
  error,
  onBack,
  onSubmit,
  hint,
}: {
  children: ReactNode
  busy: boolean
  error: string | null
  onBack: () => void
  onSubmit: () => void
  hint?: string
}) {
  return (
    <form
      className="graph-quick__form"
      onSubmit={(e: FormEvent) => {
        e.preventDefault()
        onSubmit()
      }}
    >
      {children}
      {hint ? <p className="graph-quick__hint">{hint}</p> : null}
      {error ? (
        <p className="graph-quick__error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="graph-quick__buttons">
        <button type="button" className="btn btn--secondary" onClick={onBack}>
          返回
        </button>
        <button type="submit" className="btn btn--primary" disabled={busy} style={busy ? { opacity: 0.6 } : undefined}>
          {busy ? '创建中…' : '创建并关联'}
        </button>
      </div>
    </form>
  )
}

function Field({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <label className="graph-quick__field">
      <span>{caption}</span>
      {children}
    </label>
  )
}

const linkHint = (center: Center, kinds: Partial<Record<GraphType, string>>) =>
  kinds[center.type] ? `将自动关联到当前${kinds[center.type]}` : undefined

export function GraphQuickProjectForm({ center, onBack, onDone, onTyped }: FormProps) {
  const [title, setTitle] = useState('')
  const [template, setTemplate] = useState('general')
  const { busy, error, run } = useQuickSubmit(onDone)
  useTypedText(center, 'project', { title }, busy, onTyped, (k) => setTitle(k.title ?? ''))
  const createProject = useCreateProject()
  const setMember = useSetProjectMember()
  const submit = () =>
    run(
      () => (title.trim() ? null : '请填写标题'),
      async (user_id) => {
        const p = await createProject({ user_id, title: title.trim(), template })
        if (center.type === 'contact') await setMember(p.id, center.id, null).catch(() => undefined)
        return p.id
      },
    )
  return (
    <QuickForm busy={busy} error={error} onBack={onBack} onSubmit={submit}>
      <Field caption="标题">
        <input value={title} onChange={(e) => setTitle(e.target.value)} placeholder="例：6月客户分享会" autoFocus />
      </Field>
      <Field caption="类型">
        <select value={template} onChange={(e) => setTemplate(e.target.value)}>
          <option value="general">一般</option>
          <option value="sales">销售管线</option>
          <option value="product_dev">产品开发</option>
        </select>
      </Field>
    </QuickForm>
  )
}

export function GraphQuickEventForm({ center, onBack, onDone, onTyped }: FormProps) {
  const [title, setTitle] = useState('')
  const [type, setType] = useState('meeting')
  const [start, setStart] = useState(() => localMinute())
  const { busy, error, run } = useQuickSubmit(onDone)
  useTypedText(center, 'event', { title }, busy, onTyped, (k) => setTitle(k.title ?? ''))
  const createEvent = useCreateEvent()
  const submit = () =>
    run(
      () => (title.trim() ? null : '请填写标题'),
      async (user_id) => {
        const startDate = new Date(start)
        if (Number.isNaN(startDate.getTime())) throw new Error('开始时间无效')
        const input = {
          user_id,
          title: title.trim(),
          type,
          start_at: startDate.toISOString(),
          ...(center.type === 'contact' ? { contact_id: center.id, participant_contact_ids: [center.id] } : {}),
          ...(center.type === 'project' ? { project_id: center.id } : {}),
        }
        return (await createEvent(input)).id
      },
    )
  return (
    <QuickForm busy={busy} error={error} onBack={onBack} onSubmit={submit} hint={linkHint(center, { contact: '联系人', project: '项目' })}>
      <Field caption="标题">
        <input value={title} onChange={(e) => setTitle(e.target.value)} placeholder="例：与张总午餐" autoFocus />
      </Field>
      <Field caption="类型">
        <select value={type} onChange={(e) => setType(e.target.value)}>
          <option value="meeting">会议</option>
          <option value="call">通话</option>
          <option value="meal">餐叙</option>
          <option value="event">活动</option>
        </select>
      </Field>
      <Field caption="开始时间">
        <input type="datetime-local" value={start} onChange={(e) => setStart(e.target.value)} />
      </Field>
    </QuickForm>
  )
}

export function GraphQuickActionForm({ center, onBack, onDone, onTyped }: FormProps) {
  const [title, setTitle] = useState('')
  const [priority, setPriority] = useState(2)
  const { busy, error, run } = useQuickSubmit(onDone)
  useTypedText(center, 'action', { title }, busy, onTyped, (k) => setTitle(k.title ?? ''))
  const createAction = useCreateAction()
  const submit = () =>
    run(
      () => (title.trim() ? null : '请填写标题'),
      async (user_id) =>
        (
          await createAction({
            user_id,
            title: title.trim(),
            priority,
            status: 'open',
            ...(center.type === 'contact' ? { contact_id: center.id } : {}),
            ...(center.type === 'project' ? { project_id: center.id } : {}),
          })
        ).id,
    )
  return (
    <QuickForm busy={busy} error={error} onBack={onBack} onSubmit={submit} hint={linkHint(center, { contact: '联系人', project: '项目' })}>
      <Field caption="标题">
        <input value={title} onChange={(e) => setTitle(e.target.value)} placeholder="例：回邮件 / 发介绍信" autoFocus />
      </Field>
      <Field caption="优先级">
        <select value={priority} onChange={(e) => setPriority(Number(e.target.value))}>
          <option value={3}>高</option>
          <option value={2}>中</option>
          <option value={1}>低</option>
        </select>
      </Field>
    </QuickForm>
  )
}

export function GraphQuickNoteForm({ center, onBack, onDone, onTyped }: FormProps) {
  const [title, setTitle] = useState('')
  const [body, setBody] = useState('')
  const { busy, error, run } = useQuickSubmit(onDone)
  useTypedText(center, 'note', { title, body }, busy, onTyped, (k) => {
    setTitle(k.title ?? '')
    setBody(k.body ?? '')
  })
  const createNote = useCreateNote()
  const linkable = center.type !== 'note'
  const submit = () =>
    run(
      () => (title.trim() ? null : '请填写标题'),
      async (user_id) =>
        (
          await createNote(user_id, {
            title: title.trim(),
            body: body.trim(),
            ...(linkable ? { entity_links: [{ entity_type: center.type as Exclude<GraphType, 'note'>, entity_id: center.id }] } : {}),
          })
        ).id,
    )
  return (
    <QuickForm busy={busy} error={error} onBack={onBack} onSubmit={submit} hint={linkable ? '将自动关联' : undefined}>
      <Field caption="标题">
        <input value={title} onChange={(e) => setTitle(e.target.value)} placeholder="例：2026-08-30 与张总碰头" autoFocus />
      </Field>
      <Field caption="内容">
        <textarea rows={5} value={body} onChange={(e) => setBody(e.target.value)} placeholder="随便记点什么…" />
      </Field>
    </QuickForm>
  )
}

export function GraphQuickInteractionForm({ center, onBack, onDone, onTyped }: FormProps) {
  const [summary, setSummary] = useState('')
  const [channel, setChannel] = useState('')
  const { busy, error, run } = useQuickSubmit(onDone)
  useTypedText(center, 'interaction', { summary, channel }, busy, onTyped, (k) => {
    setSummary(k.summary ?? '')
    setChannel(k.channel ?? '')
  })
  const createInteraction = useCreateInteraction()
  const submit = () =>
    run(
      () => null,
      async (user_id) =>
        (
          await createInteraction({
            user_id,
            summary: summary.trim() || '快速记录',
            channel: channel.trim() || null,
            occurred_at: new Date().toISOString(),
            ...(center.type === 'contact' ? { contact_id: center.id } : {}),
            ...(center.type === 'action' ? { action_id: center.id } : {}),
            ...(center.type === 'event' ? { event_id: center.id } : {}),
          })
        ).id,
    )
  return (
    <QuickForm
      busy={busy}
      error={error}
      onBack={onBack}
      onSubmit={submit}
      hint={linkHint(center, { contact: '联系人', action: '待办', event: '日程' })}
    >
      <Field caption="内容">
        <input value={summary} onChange={(e) => setSummary(e.target.value)} placeholder="例：微信聊了几句 / 打了个电话" autoFocus />
      </Field>
      <Field caption="渠道（可选）">
        <input value={channel} onChange={(e) => setChannel(e.target.value)} placeholder="例：微信 / 电话 / 面谈" />
      </Field>
    </QuickForm>
  )
}

const FORMS: Record<QuickKind, (p: FormProps) => ReactNode> = {
  project: GraphQuickProjectForm,
  event: GraphQuickEventForm,
  action: GraphQuickActionForm,
  note: GraphQuickNoteForm,
  interaction: GraphQuickInteractionForm,
}

export interface GraphQuickCreateModalProps {
  center: Center
  creatable?: QuickKind[]
  onClose: () => void
  onCreated?: (kind: QuickKind, id: string) => void
}

/**
 * Creates a project, event, action, note or interaction already linked to
 * the centre.  Closing it (Esc, ✕, the backdrop) or going back from a form
 * with typed text asks first.
 */
export function GraphQuickCreateModal({ center, creatable, onClose, onCreated }: GraphQuickCreateModalProps) {
  const [kind, setKind] = useState<QuickKind | null>(null)
  const offered = creatable && creatable.length > 0 ? creatable : QUICK_KINDS
  const heading = kind ? `新建${TYPE_META[kind].label}` : `关联到此${TYPE_META[center.type].label}`
  const Form = kind ? FORMS[kind] : null
  const dialog = useRef<HTMLDivElement>(null)
  const typed = useRef(false)
  const onTyped = useCallback((t: boolean) => {
    typed.current = t
  }, [])
  const close = () => {
    if (mayDiscard(typed.current)) onClose()
  }
  useDialogFocus(dialog, close)
  const backdrop = useBackdropClose(close)
  return (
    <div className="graph-quick__backdrop" {...backdrop}>
      <div ref={dialog} tabIndex={-1} className="graph-quick" role="dialog" aria-modal="true" aria-label={heading}>
        <div className="graph-quick__head">
          <h2>{heading}</h2>
          <button type="button" aria-label="关闭" className="graph-quick__close" onClick={close}>
            ✕
          </button>
        </div>
        {Form && kind ? (
          <Form
            center={center}
            onBack={() => {
              if (mayDiscard(typed.current)) setKind(null)
            }}
            onTyped={onTyped}
            onDone={(id) => {
              onCreated?.(kind, id)
              onClose()
            }}
          />
        ) : (
          <div className="graph-quick__kinds">
            {offered.map((k) => (
              <button key={k} type="button" className="graph-quick__kind" onClick={() => setKind(k)}>
                <span className="graph-quick__kind-icon">{TYPE_META[k].icon}</span>
                <strong>{TYPE_META[k].label}</strong>
                <span className="graph-quick__kind-hint">{HINTS[k]}</span>
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  )
}

export default GraphQuickCreateModal
