// A two-field inline form that creates a contact.

import { useEffect, useRef, useState } from 'react'
import type { Contact } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { useCreateContact } from '../lib/data/contacts'
import { errorText } from '../utils/errors'
import { isImeComposing } from '../utils/ime'
import { mayDiscard } from '../hooks/useLeaveGuard'

export interface QuickCreateContactProps {
  onCreated: (contact: Contact) => void
  initialNickname?: string
  defaultOpen?: boolean
}

export function QuickCreateContact({ onCreated, initialNickname = '', defaultOpen = false }: QuickCreateContactProps) {
  const createContact = useCreateContact()
  const userId = useUserId()
  const [open, setOpen] = useState(defaultOpen)
  const [nickname, setNickname] = useState(initialNickname)
  const [name, setName] = useState('')
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const nicknameRef = useRef<HTMLInputElement>(null)

  useEffect(() => {
    if (open) nicknameRef.current?.focus()
  }, [open])

  const reset = () => {
    setOpen(false)
    setNickname('')
    setName('')
    setError(null)
  }

  const save = async () => {
    const nick = nickname.trim()
    if (nick === '' || saving || !userId) return
    setSaving(true)
    setError(null)
    try {
      const trimmedName = name.trim()
      const contact = await createContact({ user_id: userId, nickname: nick, name: trimmedName === '' ? null : trimmedName })
      onCreated(contact)
      reset()
    } catch (err) {
      setError(`保存失败：${errorText(err)}`)
    } finally {
      setSaving(false)
    }
  }

  if (!open) {
    return (
      <button type="button" className="btn btn--secondary btn--sm btn--block" onClick={() => setOpen(true)}>
        + 新建联系人
      </button>
    )
  }

  // Enter saves, except while an input method composes.
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== 'Enter' || isImeComposing(e)) return
    e.preventDefault()
    void save()
  }

  return (
    <div className="quick-create" role="group" aria-label="新建联系人">
      <input
        ref={nicknameRef}
        className="input"
        aria-label="昵称"
        placeholder="昵称 *"
        value={nickname}
        disabled={saving}
        onChange={(e) => setNickname(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <input
        className="input"
        aria-label="姓名"
        placeholder="姓名（可选）"
        value={name}
        disabled={saving}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {error && (
        <div className="quick-create__error" role="alert">
          {error}
        </div>
      )}
      <div className="quick-create__actions">
        <button
          type="button"
          className="btn btn--secondary btn--sm"
          disabled={saving}
          onClick={() => {
            if (mayDiscard(nickname.trim() !== initialNickname.trim() || name.trim() !== '')) reset()
          }}
        >
          取消
        </button>
        <button
          type="button"
          className="btn btn--primary btn--sm"
          disabled={saving || nickname.trim() === '' || !userId}
          onClick={() => void save()}
        >
          {saving ? '保存中…' : '保存'}
        </button>
      </div>
    </div>
  )
}
