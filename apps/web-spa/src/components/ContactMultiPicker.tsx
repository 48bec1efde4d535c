// A multiple choice of contacts (event participants), with inline creation.

import { useRef, useState } from 'react'
import { useDebouncedValue } from '../hooks/useDebouncedValue'
import type { Contact } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { useContactChoices, CONTACT_PICKER_DELAY_MS, useContactsById } from '../lib/data/contacts'
import { PickerEmptyState } from './PickerEmptyState'
import { Popover } from './Popover'
import { QuickCreateContact } from './QuickCreateContact'
import { VISIBLE_ROW_CAP } from './SearchablePicker'
import type { MultiPickerProps } from './TagPicker'

export function contactLabel(c: Pick<Contact, 'nickname' | 'name'>): string {
  return c.nickname || c.name || '未命名'
}

export function ContactMultiPicker({ selectedIds, onChange }: MultiPickerProps) {
  const userId = useUserId()
  const [query, setQuery] = useState('')
  // The first page, or what the backend finds for the typed text among every contact.
  const choices = useContactChoices(userId, useDebouncedValue(query, CONTACT_PICKER_DELAY_MS))
  const contacts: Contact[] = choices.items
  // Contacts created here join the selection before the list reloads.
  const [created, setCreated] = useState<Contact[]>([])
  const [open, setOpen] = useState(false)
  const buttonRef = useRef<HTMLButtonElement>(null)

  const known = new Map<string, Contact>()
  for (const c of [...created, ...contacts]) known.set(c.id, c)
  // Chosen contacts beyond the first page are fetched one by one, so every
  // chosen contact shows and can be removed ("?" when it cannot be read).
  const missing = selectedIds.filter((id) => !known.has(id))
  const fetched = useContactsById(missing)
  missing.forEach((id, i) => {
    const q = fetched[i]
    if (q?.data) known.set(id, q.data)
    else if (q?.isError) known.set(id, { id, nickname: '?', name: null } as Contact)
  })
  const selected = selectedIds.map((id) => known.get(id)).filter((c): c is Contact => c !== undefined)
  const q = query.trim().toLowerCase()
  const matches = contacts
    .filter((c) => !selectedIds.includes(c.id))
    .filter((c) => [c.nickname, c.name, c.company, c.title].some((v) => (v ?? '').toLowerCase().includes(q)))
    .slice(0, VISIBLE_ROW_CAP)

  const close = () => {
    setOpen(false)
    setQuery('')
  }

  return (
    <div className="tag-picker">
      {selected.length > 0 ? (
        <div className="tag-picker__selected">
          <div className="tag-picker__bar">
            <span className="tag-picker__bar-label">已选 {selected.length}</span>
            <button type="button" className="tag-picker__bar-clear" aria-label="清空所有选中联系人" onClick={() => onChange([])}>
              清空
            </button>
          </div>
          <div className="tag-picker__chips">
            {selected.map((c) => (
              <span key={c.id} className="tag-picker__chip tag-picker__chip--contact">
                {contactLabel(c)}
                <button
                  type="button"
                  aria-label={`移除 ${contactLabel(c)}`}
                  onClick={() => onChange(selectedIds.filter((id) => id !== c.id))}
                >
                  ×
                </button>
              </span>
            ))}
          </div>
        </div>
      ) : (
        <div className="tag-picker__empty">尚未选择参与者</div>
      )}
      <button ref={buttonRef} type="button" className="btn btn--secondary btn--sm" aria-expanded={open} onClick={() => (open ? close() : setOpen(true))}>
        + 添加参与者…
      </button>
      <Popover anchorRef={buttonRef} open={open} onClose={close} className="tag-picker__menu" aria-label="添加参与者">
        <input
          className="input tag-picker__search"
          aria-label="搜索联系人"
          placeholder="搜索联系人…"
          autoFocus
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {matches.length === 0 ? (
          choices.empty ? (
            <PickerEmptyState kind="contact" />
          ) : (
            <div className="tag-picker__hint">没有匹配的联系人</div>
          )
        ) : (
          <ul className="tag-picker__list">
            {matches.map((c) => (
              <li key={c.id}>
                <button type="button" className="tag-picker__row" onClick={() => onChange([...selectedIds, c.id])}>
                  <span className="tag-picker__checkbox" style={{ borderColor: '#c7d2fe' }} aria-hidden="true" />
                  <span className="tag-picker__name">{contactLabel(c)}</span>
                  {(c.company || c.title) && <span className="tag-picker__aside">{c.company || c.title}</span>}
                </button>
              </li>
            ))}
          </ul>
        )}
        <hr className="tag-picker__separator" />
        <QuickCreateContact
          onCreated={(c) => {
            setCreated((prev) => [...prev, c])
            if (!selectedIds.includes(c.id)) onChange([...selectedIds, c.id])
          }}
        />
      </Popover>
    </div>
  )
}
