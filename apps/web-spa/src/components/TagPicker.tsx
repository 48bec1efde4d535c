// A multiple choice of tags, with inline creation of a new tag.

import { useEffect, useMemo, useRef, useState } from 'react'
import type { Tag } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { useCreateTag, useTags } from '../lib/data/tags'
import { errorText } from '../utils/errors'
import { isImeComposing } from '../utils/ime'
import { tagColor } from '../utils/tagColor'
import { Popover } from './Popover'

export interface MultiPickerProps {
  selectedIds: string[]
  onChange: (ids: string[]) => void
}

export function TagPicker({ selectedIds, onChange }: MultiPickerProps) {
  const userId = useUserId()
  const createTag = useCreateTag()
  const { data } = useTags(userId)
  const tags: Tag[] = data ?? []
  const [query, setQuery] = useState('')
  const [open, setOpen] = useState(false)
  const [creating, setCreating] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const inputRef = useRef<HTMLInputElement>(null)

  // The menu closes once the focus moves on past the field and the menu (Tab
  // to the next field), as it does on a press elsewhere.
  useEffect(() => {
    if (!open) return
    const onFocus = (e: FocusEvent) => {
      const t = e.target
      if (t === inputRef.current || (t instanceof Element && t.closest('.tag-picker__menu'))) return
      setOpen(false)
    }
    document.addEventListener('focusin', onFocus)
    return () => document.removeEventListener('focusin', onFocus)
  }, [open])

  const byId = useMemo(() => new Map(tags.map((t) => [t.id, t])), [tags])
  const selectedTags = selectedIds.map((id) => byId.get(id)).filter((t): t is Tag => t !== undefined)
  const trimmed = query.trim()
  const q = trimmed.toLowerCase()
  const matches = tags.filter((t) => !selectedIds.includes(t.id) && t.name.toLowerCase().includes(q))
  const canCreate = trimmed !== '' && !tags.some((t) => t.name.toLowerCase() === q)

  const create = async () => {
    if (!canCreate || creating || !userId) return
    setCreating(true)
    setError(null)
    try {
      const tag = await createTag({ user_id: userId, name: trimmed })
      onChange([...selectedIds, tag.id])
      setQuery('')
      inputRef.current?.focus()
    } catch (err) {
      setError(errorText(err, '新建标签失败'))
    } finally {
      setCreating(false)
    }
  }

  return (
    <div className="tag-picker">
      {selectedTags.length > 0 ? (
        <div className="tag-picker__selected">
          <div className="tag-picker__bar">
            <span className="tag-picker__bar-label">已选 {selectedTags.length}</span>
            <button type="button" className="tag-picker__bar-clear" aria-label="清空所有选中标签" onClick={() => onChange([])}>
              清空
            </button>
          </div>
          <div className="tag-picker__chips">
            {selectedTags.map((t) => (
              <span key={t.id} className="tag-picker__chip" style={{ background: tagColor(t) }}>
                {t.name}
                <button
                  type="button"
                  aria-label={`移除标签 ${t.name}`}
                  onClick={() => onChange(selectedIds.filter((id) => id !== t.id))}
                >
                  ×
                </button>
              </span>
            ))}
          </div>
        </div>
      ) : (
        <div className="tag-picker__empty">尚未选择标签</div>
      )}
      <div className="tag-picker__input-wrap">
        <input
          ref={inputRef}
          className="input"
          aria-label="搜索或新建标签"
          placeholder="搜索或输入新标签…"
          value={query}
          onFocus={() => setOpen(true)}
          onChange={(e) => {
            setQuery(e.target.value)
            setOpen(true)
          }}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' || isImeComposing(e)) return
            e.preventDefault()
            if (canCreate) void create()
            else if (trimmed !== '' && matches.length > 0) onChange([...selectedIds, matches[0].id])
          }}
        />
      </div>
      <Popover anchorRef={inputRef} open={open} onClose={() => setOpen(false)} className="tag-picker__menu" aria-label="标签">
        {canCreate && (
          <button type="button" className="tag-picker__create" disabled={creating} onClick={() => void create()}>
            <span className="tag-picker__create-plus" aria-hidden="true">
              +
            </span>
            新建「{trimmed}」
          </button>
        )}
        {matches.length === 0 ? (
          trimmed === '' ? (
            <div className="tag-picker__hint">
              {tags.length === 0 ? '还没有标签。先在上面输入名字新建一个吧。' : '所有标签都已选中。'}
            </div>
          ) : null
        ) : (
          <>
            {trimmed === '' && <div className="tag-picker__hint tag-picker__hint--header">或选择已有</div>}
            <ul className="tag-picker__list">
              {matches.map((t) => (
                <li key={t.id}>
                  <button type="button" className="tag-picker__row" onClick={() => onChange([...selectedIds, t.id])}>
                    <span className="tag-picker__checkbox" aria-hidden="true" />
                    <span className="tag-picker__dot" style={{ background: tagColor(t) }} aria-hidden="true" />
                    <span className="tag-picker__name">{t.name}</span>
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
      </Popover>
      {error && (
        <div className="error-banner" role="alert">
          {error}
        </div>
      )}
    </div>
  )
}
