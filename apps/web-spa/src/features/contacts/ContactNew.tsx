// A new contact.

import { lazy, Suspense, useState } from 'react'
import { useNavigate } from 'react-router'
import { PageHeader } from '../../components/PageHeader'
import { applyScan } from './cardScan'
import { useUserId } from '../../lib/data/start'
import { useCreateContact } from '../../lib/data/contacts'
import { errorText } from '../../utils/errors'
import { ContactForm, EMPTY_FORM, formTexts, type ContactFormState } from './ContactForm'
import { changedFrom, useFormCancel, useUnsavedGuard } from '../../hooks/useLeaveGuard'

// The scanner (and its image handling) loads with the page's first use of it.
const CardScanner = lazy(() => import('./CardScanner'))

export default function ContactNew() {
  const userId = useUserId()
  const createContact = useCreateContact()
  const navigate = useNavigate()
  const [form, setForm] = useState<ContactFormState>(EMPTY_FORM)
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const cancel = useFormCancel('/contacts')
  const leave = useUnsavedGuard(changedFrom(EMPTY_FORM, form), { snapshot: () => form, base: () => EMPTY_FORM, restore: (kept) => setForm({ ...EMPTY_FORM, ...kept }) })

  if (!userId) return <div className="loading-line">正在加载用户…</div>

  const save = async () => {
    if (form.nickname.trim() === '') return
    setSaving(true)
    try {
      const created = await createContact({
        user_id: userId,
        ...formTexts(form),
        importance: form.importance,
        tag_ids: form.tagIds.length > 0 ? form.tagIds : null,
      })
      setError(null)
      leave.release()
      navigate(`/contacts/${encodeURIComponent(created.id)}`)
    } catch (err) {
      setError(errorText(err))
    } finally {
      setSaving(false)
    }
  }

  return (
    <div className="page">
      <PageHeader title="新建联系人" subtitle="把一个最近见过的人加进你的人脉网络" />
      <Suspense fallback={null}>
        <CardScanner disabled={saving} onApply={(fields) => setForm((f) => applyScan(f, fields))} />
      </Suspense>
      <ContactForm
        value={form}
        onChange={setForm}
        onSubmit={() => void save()}
        onCancel={cancel}
        saving={saving}
        placeholders
        error={error}
      />
    </div>
  )
}
