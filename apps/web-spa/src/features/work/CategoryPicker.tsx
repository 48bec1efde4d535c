// A category chip that opens a menu of presets, with a custom name of the
// user's own.

import { useRef, useState, type CSSProperties } from 'react'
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
  const meta = categoryMeta(value, presets)
  const isPreset = presets.some((p) => p.value === value)

  // Any way of closing drops an unfinished name.
  const close = () => {
    setOpen(false)
    setNaming(false)
    setName('')
  }
  const choose = (v: string) => {
    onChange(v)
    close()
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
      >
        <span aria-hidden="true">{meta.icon}</span> {meta.label} <span className="category-picker__caret">▾</span>
      </button>
      <Popover anchorRef={triggerRef} open={open} onClose={close} className="category-picker__menu" aria-label="分类">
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
      </Popover>
    </>
  )
}
