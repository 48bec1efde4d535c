// A category chip that opens a menu of presets, with a custom name of the
// user's own.

import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react'
import { isImeComposing } from '../../utils/ime'
import { categoryMeta, OTHER_ICON, type CategoryPreset } from './categoryPresets'
import { Popover } from '../../components/Popover'
import './CategoryPicker.css'

export interface CategoryPickerProps {
  value: string
  presets: readonly CategoryPreset[]
  onChange: (value: string) => void
  compact?: boolean
  'aria-label'?: string
}

export function CategoryPicker({ value, presets, onChange, compact = false, ...rest }: CategoryPickerProps) {
  const [open, setOpen] = useState(false)
  const [naming, setNaming] = useState(false)
  const [name, setName] = useState('')
  const triggerRef = useRef<HTMLButtonElement>(null)
  const menuRef = useRef<HTMLDivElement>(null)
  const meta = categoryMeta(value, presets)
  const isPreset = presets.some((p) => p.value === value)

  // Any way of closing drops an unfinished name.
  const close = () => {
    setOpen(false)
    setNaming(false)
    setName('')
  }
  // A choice leaves the focus on the chip, where the menu opened.
  const choose = (v: string) => {
    onChange(v)
    close()
    triggerRef.current?.focus()
  }
  // The menu opens where the focus is: on the current entry (else the
  // first); the arrows move through it, Escape and Tab leave it at the chip.
  const entries = () => [...(menuRef.current?.querySelectorAll<HTMLButtonElement>('button.category-picker__item') ?? [])]
  useEffect(() => {
    if (!open) return
    const all = entries()
    ;(all.find((b) => b.getAttribute('aria-checked') === 'true') ?? all[0])?.focus()
  }, [open])
  const leave = () => {
    close()
    triggerRef.current?.focus()
  }
  const onMenuKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (isImeComposing(e)) return
    if (e.key === 'Escape') {
      e.preventDefault()
      leave()
      return
    }
    // Tab goes on from the chip, as if the menu were not there.
    if (e.key === 'Tab') {
      leave()
      return
    }
    if ((e.target as HTMLElement).tagName === 'INPUT') return
    const all = entries()
    const at = all.indexOf(document.activeElement as HTMLButtonElement)
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: all.length - 1 }[e.key]
    if (to === undefined || all.length === 0) return
    e.preventDefault()
    all[(to + all.length) % all.length].focus()
  }
  const saveName = () => {
    const trimmed = name.trim()
    if (trimmed !== '') choose(trimmed)
  }

  const chipStyle: CSSProperties = {
    color: meta.color,
    background: `${meta.color}${open ? '18' : '14'}`,
    borderColor: open ? meta.color : 'transparent',
  }
  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        title="切换分类"
        aria-label={rest['aria-label']}
        aria-expanded={open}
        className={`category-picker__chip${compact ? ' category-picker__chip--compact' : ''}`}
        style={chipStyle}
        onClick={(e) => {
          e.preventDefault()
          if (open) close()
          else setOpen(true)
        }}
        onKeyDown={(e) => {
          if (e.key !== 'ArrowDown' || open) return
          e.preventDefault()
          setOpen(true)
        }}
      >
        <span aria-hidden="true">{meta.icon}</span> {meta.label} <span className="category-picker__caret">▾</span>
      </button>
      <Popover anchorRef={triggerRef} open={open} onClose={close} className="category-picker__menu" aria-label={rest['aria-label'] ?? '分类'}>
        <div ref={menuRef} onKeyDown={onMenuKey}>
        <ul className="category-picker__list" role="menu">
          {presets.map((p) => {
            const current = p.value === value
            return (
              <li key={p.value} role="none">
                <button
                  type="button"
                  role="menuitemradio"
                  aria-checked={current}
                  className="category-picker__item"
                  style={current ? { color: p.color, fontWeight: 600, background: `${p.color}14` } : undefined}
                  onClick={() => choose(p.value)}
                >
                  <span aria-hidden="true">{p.icon}</span>
                  <span className="category-picker__label">{p.value}</span>
                  {current && <span aria-hidden="true">✓</span>}
                </button>
              </li>
            )
          })}
        </ul>
        {value !== '' && !isPreset && (
          <>
            <hr className="category-picker__divider" />
            <div className="category-picker__item category-picker__item--current" aria-disabled="true">
              <span aria-hidden="true">{OTHER_ICON}</span>
              <span className="category-picker__label">{value}</span>
              <span className="category-picker__aside">自定义</span>
            </div>
          </>
        )}
        <hr className="category-picker__divider" />
        {naming ? (
          <div className="category-picker__custom">
            <input
              className="input"
              aria-label="自定义分类名称"
              placeholder="输入名称，回车保存"
              autoFocus
              value={name}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key !== 'Enter') return
                // The Enter that confirms an input method composition is not ours; never submit the form.
                e.preventDefault()
                if (isImeComposing(e)) return
                saveName()
              }}
            />
            <button type="button" className="btn btn--primary btn--sm" aria-label="保存分类" disabled={name.trim() === ''} onClick={saveName}>
              ✓
            </button>
          </div>
        ) : (
          <button type="button" className="category-picker__item" onClick={() => setNaming(true)}>
            <span className="category-picker__plus" aria-hidden="true">+</span>
            <span className="category-picker__label">自定义</span>
          </button>
        )}
        </div>
      </Popover>
    </>
  )
}
