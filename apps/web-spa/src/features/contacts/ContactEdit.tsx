// Editing a contact: the form is filled once per visit, so later refreshes
// of the contact never overwrite what the user typed; a save sends only the
// fields the user changed and puts on or takes off only the tags the user
// did, so what a sync pass brought meanwhile stays.

import { lazy, Suspense, useEffect, useState } from 'react'
import { useNavigate, useParams } from 'react-router'
import { PageHeader } from '../../components/PageHeader'
import { useAdapter, type Contact, type UpdateContactInput } from '../../lib/adapter'
import { useContact, useUpdateContact } from '../../lib/data/contacts'
import { normalizeImportance } from './contactImportance'
import { applyScan, FIELD_ORDER } from './cardScan'
import { saveErrorText } from '../../utils/errors'
import { ContactForm, formTexts, type ContactFormState } from './ContactForm'
import { GoneWhileOpen, LoadFailure } from '../../components/LoadFailure'
import { changedMembers, mergedIds, sameIds } from '../../utils/editedFields'
import { changedFrom, useFormCancel, useUnsavedGuard } from '../../hooks/useLeaveGuard'

const RescanCardModal = lazy(() => import('./RescanCardModal'))

export function formFromContact(c: Contact): ContactFormState {
  return {
    nickname: c.nickname ?? '',
    name: c.name ?? '',
    company: c.company ?? '',
    title: c.title ?? '',
    address: c.address ?? '',
    email: c.email ?? '',
    phone: c.phone ?? '',
    wechat: c.wechat ?? '',
    importance: normalizeImportance(c.importance),
    tagIds: (c.tags ?? []).map((t) => t.id),
  }
}

/** The update the form's fields make (the tags aside). */
const fieldsInput = (f: ContactFormState) => ({ ...formTexts(f), importance: f.importance })

export default function ContactEdit() {
  const { id = '' } = useParams()
  const navigate = useNavigate()
  const adapter = useAdapter()
  // Read again on every visit, so the form never fills from an older cached copy.
  const contact = useContact(id, { refetchOnMount: 'always' })
  const updateContact = useUpdateContact()
  const [form, setForm] = useState<ContactFormState | null>(null)
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [rescanning, setRescanning] = useState(false)
  const [initial, setInitial] = useState<ContactFormState | null>(null)
  const cancel = useFormCancel(`/contacts/${encodeURIComponent(id)}`)
  // Offered back once the contact has filled the form: the fields typed,
  // over the contact as it is now.
  const leave = useUnsavedGuard(
    form !== null && changedFrom(initial, form),
    form === null ? undefined : { snapshot: () => form, base: () => initial ?? form, restore: (kept: Partial<ContactFormState>) => setForm((f) => ({ ...(f ?? form), ...kept })) },
  )

  useEffect(() => {
    if (form === null && contact.data && contact.isFetchedAfterMount) {
      const filled = formFromContact(contact.data)
      setInitial(filled)
      setForm(filled)
    }
  }, [form, contact.data, contact.isFetchedAfterMount])

  if (contact.isError && form === null) {
    return <LoadFailure error={contact.error} kind="联系人" back="/contacts" backLabel="返回联系人" />
  }
  if (form === null) return <div className="loading-line">加载中</div>

  const save = async () => {
    if (form.nickname.trim() === '' || initial === null) return
    setSaving(true)
    try {
      const input: UpdateContactInput = { id, ...changedMembers(fieldsInput(initial), fieldsInput(form)) }
      if (!sameIds(initial.tagIds, form.tagIds)) {
        // The tags as stored now, with the user's own putting on and taking off.
        const stored = await adapter.contacts.get(id)
        input.tag_ids = mergedIds(initial.tagIds, form.tagIds, (stored.tags ?? []).map((t) => t.id))
      }
      if (Object.keys(input).length > 1) await updateContact(input)
      setError(null)
      leave.release()
      navigate('/contacts')
    } catch (err) {
      setError(saveErrorText(err))
    } finally {
      setSaving(false)
    }
  }

  return (
    <div className="page">
      <PageHeader title="编辑联系人" />
      {contact.isError ? <GoneWhileOpen kind="联系人" error={contact.error} /> : null}
      <ContactForm
        value={form}
        onChange={setForm}
        onSubmit={() => void save()}
        onCancel={cancel}
        saving={saving}
        placeholders={false}
        error={error}
        basicActions={
          contact.data ? (
            <button type="button" className="btn btn--secondary btn--sm" onClick={() => setRescanning(true)}>
              📷 重新拍名片
            </button>
          ) : null
        }
      />
      {rescanning && contact.data ? (
        <Suspense fallback={null}>
          <RescanCardModal
            contact={contact.data}
            onClose={() => setRescanning(false)}
            onConfirm={async ({ picked, scanned }) => {
              // Only the form changes; the contact is saved with "保存".
              setForm((f) => (f === null ? f : applyScan(f, scanned, FIELD_ORDER.filter((k) => picked[k]))))
              setRescanning(false)
            }}
          />
        </Suspense>
      ) : null}
    </div>
  )
}
