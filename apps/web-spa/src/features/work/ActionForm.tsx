// The new-action and edit-action form.  An edit sends only the fields the
// user changed, so what a sync pass brought while the form stayed open stays.

import { useState, type FormEvent, type ReactNode } from 'react'
import { useDebouncedValue } from '../../hooks/useDebouncedValue'
import { useNavigate } from 'react-router'
import { ACTION_PRESETS } from './categoryPresets'
import { CategoryPicker } from './CategoryPicker'
import { PickerEmptyState } from '../../components/PickerEmptyState'
import { PriorityPicker } from './PriorityPicker'
import { QuickCreateContact } from '../../components/QuickCreateContact'
import { SearchablePicker, type PickerOption } from '../../components/SearchablePicker'
import { StatusPicker } from '../../components/StatusPicker'
import { ProjectPickerField, WorkFormFrame } from './workForms'
import { completedAtOnEdit, madeActionState } from './actionList'
import type { Action, Contact } from '../../lib/adapter'
import { useCreateAction, useUpdateAction } from '../../lib/data/actions'
import { useContact, useContactChoices, CONTACT_PICKER_DELAY_MS } from '../../lib/data/contacts'
import { useProjectChoices } from '../../lib/data/projects'
import { safeReturnPath } from '../../utils/backNavigation'
import { localInputToIso, toLocalInput } from '../../utils/dates'
import { errorText, saveErrorText } from '../../utils/errors'
import { changedFrom, useFormCancel, useUnsavedGuard } from '../../hooks/useLeaveGuard'
import { changedMembers } from '../../utils/editedFields'

export interface ActionFields {
  title: string
  status: string
  priority: number
  category: string
  due: string
  contactId: string
  projectId: string
}

export function fieldsOfAction(a: Action): ActionFields {
  return {
    title: a.title,
    status: a.status,
    priority: a.priority,
    category: a.category ?? '',
    due: toLocalInput(a.due_at),
    contactId: a.contact_id ?? '',
    projectId: a.project_id ?? '',
  }
}

function contactName(c: Pick<Contact, 'nickname' | 'name'>): string {
  return c.nickname || c.name || '?'
}

function contactOption(c: Contact): PickerOption {
  return {
    id: c.id,
    label: contactName(c),
    sublabel: c.company || c.title || undefined,
    searchText: [c.nickname, c.name, c.company, c.title].filter(Boolean).join(' '),
  }
}

/** The contact picker's options for its search text (every contact reachable by typing), plus the chosen one when it is not among them. */
function useContactOptions(userId: string, chosenId: string, created: Contact[], text: string) {
  const choices = useContactChoices(userId, useDebouncedValue(text, CONTACT_PICKER_DELAY_MS))
  const listed = choices.items
  const known = [...created, ...listed]
  const needChosen = chosenId !== '' && !known.some((c) => c.id === chosenId)
  const chosen = useContact(chosenId, { enabled: needChosen, retry: false })
  const options = listed.map(contactOption)
  for (const c of created) if (!options.some((o) => o.id === c.id)) options.unshift(contactOption(c))
  if (needChosen) options.unshift(chosen.data ? contactOption(chosen.data) : { id: chosenId, label: '?' })
  return { options, empty: choices.empty && created.length === 0 }
}

export interface ActionFormProps {
  userId: string
  from: string | null
  initial: ActionFields
  /** The stored action when editing. */
  stored?: Action
  /** Said above the form (the action deleted elsewhere while it stayed open). */
  notice?: ReactNode
}

/** The stored fields the form's values make. */
function actionInput(f: ActionFields) {
  const category = f.category.trim()
  return {
    title: f.title.trim(),
    status: f.status,
    priority: f.priority,
    category: category === '' ? null : category,
    due_at: localInputToIso(f.due),
    contact_id: f.contactId === '' ? null : f.contactId,
    project_id: f.projectId === '' ? null : f.projectId,
  }
}

export function ActionForm({ userId, from, initial, stored, notice }: ActionFormProps) {
  const createAction = useCreateAction()
  const updateAction = useUpdateAction()
  const navigate = useNavigate()
  const [f, setF] = useState<ActionFields>(initial)
  // What the form was filled with: an edit sends what differs from it.
  const [filled] = useState<ActionFields>(initial)
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [created, setCreated] = useState<Contact[]>([])
  const leave = useUnsavedGuard(changedFrom(initial, f), { snapshot: () => f, base: () => initial, restore: (kept) => setF({ ...initial, ...kept }) })
  const set = <K extends keyof ActionFields>(k: K, v: ActionFields[K]) => setF((prev) => ({ ...prev, [k]: v }))

  const [contactText, setContactText] = useState('')
  const contacts = useContactOptions(userId, f.contactId, created, contactText)
  const linked = useProjectChoices(userId, '', f.projectId).chosen
  const back = safeReturnPath(from, '/actions')
  const cancel = useFormCancel(back)

  const title = stored ? '编辑待办' : linked ? `为「${linked.title}」新建待办` : '新建待办'
  const subtitle = stored ? undefined : linked ? '关联到当前项目，便于在项目页追溯' : '一件具体的小事，最容易做完'

  const submit = async (e: FormEvent) => {
    e.preventDefault()
    const trimmed = f.title.trim()
    if (trimmed === '' || saving) return
    setSaving(true)
    setError(null)
    const common = actionInput(f)
    const nowIso = new Date().toISOString()
    try {
      if (stored) {
        const changed = changedMembers(actionInput(filled), common)
        const completed_at = completedAtOnEdit(filled.status, f.status, nowIso)
        if (completed_at !== undefined || Object.keys(changed).length > 0)
          await updateAction({ id: stored.id, ...changed, ...(completed_at !== undefined ? { completed_at } : {}) })
      } else {
        const made = await createAction({ user_id: userId, ...common, ...(f.status === 'done' ? { completed_at: nowIso } : {}) })
        leave.release()
        // The page returned to may show the new action where the user looks (the board does).
        navigate(back, { state: madeActionState(made.id) })
        return
      }
      leave.release()
      navigate(back)
    } catch (err) {
      setError(stored ? saveErrorText(err) : errorText(err))
      setSaving(false)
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
      titlePlaceholder={stored ? undefined : '例：给张三发邮件确认下周三晚饭'}
      onRecordTitle={(v) => set('title', v)}
      saving={saving}
      canSave={f.title.trim() !== ''}
      onCancel={cancel}
    >
      <label className="field">
        <span className="field__label">状态</span>
        <StatusPicker value={f.status} onChange={(v) => set('status', v)} />
      </label>
      <label className="field">
        <span className="field__label">优先级</span>
        <PriorityPicker value={f.priority} onChange={(v) => set('priority', v)} />
      </label>
      <div className="field">
        <span className="field__label">分类</span>
        <span>
          <CategoryPicker aria-label="分类" value={f.category} presets={ACTION_PRESETS} onChange={(v) => set('category', v)} />
        </span>
      </div>
      <label className="field">
        <span className="field__label">截止时间</span>
        <input className="input" type="datetime-local" value={f.due} onChange={(e) => set('due', e.target.value)} />
      </label>
      <ProjectPickerField userId={userId} value={f.projectId} onChange={(v) => set('projectId', v)} />
      <div className="field">
        <span className="field__label">关联联系人</span>
        <SearchablePicker
          aria-label="关联联系人"
          value={f.contactId}
          onChange={(v) => set('contactId', v)}
          options={contacts.options}
          onQueryChange={setContactText}
          placeholder="搜索联系人…"
          emptyText="没有匹配的联系人"
          emptyState={contacts.empty ? <PickerEmptyState kind="contact" /> : undefined}
          footer={
            <QuickCreateContact
              onCreated={(c) => {
                setCreated((prev) => [...prev, c])
                set('contactId', c.id)
              }}
            />
          }
        />
      </div>
    </WorkFormFrame>
  )
}
