// A single choice from a searchable drop-down.

import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { createPortal } from 'react-dom'
import { isImeComposing } from '../utils/ime'
import { placeDropdown } from './placement'

export interface PickerOption {
  id: string
  label: string
  sublabel?: string
  searchText?: string
}

export const VISIBLE_ROW_CAP = 50

/** The options whose label, sublabel and search text contain the query. */
export function filterOptions(options: PickerOption[], query: string): PickerOption[] {
  const q = query.trim().toLowerCase()
  if (q === '') return options
  return options.filter((o) => [o.label, o.sublabel ?? '', o.searchText ?? ''].join(' ').toLowerCase().includes(q))
}

export interface SearchablePickerProps {
  value: string
  onChange: (id: string) => void
  options: PickerOption[]
  placeholder?: string
  emptyText?: string
  disabled?: boolean
  emptyState?: ReactNode
  footer?: ReactNode
  /** How many match in all, when the options are a backend's first answers to the search text. */
  matchCount?: number
  /** Told every change of the search text ("" when the dropdown opens or closes), for hosts that fetch options by it. */
  onQueryChange?: (query: string) => void
  /** Accessible name of the field. */
  'aria-label'?: string
  id?: string
}

export function SearchablePicker({
  value,
  onChange,
  options,
  placeholder = '搜索…',
  emptyText = '没有匹配的项',
  disabled = false,
  emptyState,
  footer,
  onQueryChange,
  matchCount,
  id,
  ...rest
}: SearchablePickerProps) {
  const [open, setOpen] = useState(false)
  const [query, setQueryState] = useState('')
  const setQuery = (q: string) => {
    setQueryState(q)
    onQueryChange?.(q)
  }
  const [highlight, setHighlight] = useState(0)
  const [pos, setPos] = useState<{ top: number; left: number; width: number } | null>(null)
  const fieldRef = useRef<HTMLDivElement>(null)
  const inputRef = useRef<HTMLInputElement>(null)
  const dropRef = useRef<HTMLDivElement>(null)
  const listId = useId()

  const chosen = options.find((o) => o.id === value)
  const matches = useMemo(() => filterOptions(options, query), [options, query])
  const shown = matches.slice(0, VISIBLE_ROW_CAP)
  const hidden = Math.max(matchCount ?? matches.length, matches.length) - shown.length

  const openDropdown = () => {
    if (open) return
    setQuery('')
    setHighlight(0)
    setOpen(true)
    requestAnimationFrame(() => inputRef.current?.focus())
  }
  const close = () => {
    setOpen(false)
    setQuery('')
  }
  const choose = (opt: PickerOption) => {
    onChange(opt.id)
    close()
  }

  useLayoutEffect(() => {
    if (!open) return
    const place = () => {
      const f = fieldRef.current
      if (f) setPos(placeDropdown(f.getBoundingClientRect(), window.innerHeight))
    }
    place()
    window.addEventListener('scroll', place, true)
    window.addEventListener('resize', place)
    return () => {
      window.removeEventListener('scroll', place, true)
      window.removeEventListener('resize', place)
    }
  }, [open])

  useEffect(() => {
    if (!open) return
    const onPress = (e: MouseEvent) => {
      const t = e.target as Node
      if (fieldRef.current?.contains(t) || dropRef.current?.contains(t)) return
      close()
    }
    document.addEventListener('mousedown', onPress)
    return () => document.removeEventListener('mousedown', onPress)
  }, [open])

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (isImeComposing(e)) return
    if (e.key === 'ArrowDown') {
      e.preventDefault()
      if (!open) openDropdown()
      else setHighlight((h) => Math.min(h + 1, Math.max(shown.length - 1, 0)))
    } else if (e.key === 'ArrowUp') {
      e.preventDefault()
      setHighlight((h) => Math.max(h - 1, 0))
    } else if (e.key === 'Enter') {
      if (open) {
        e.preventDefault()
        const opt = shown[highlight]
        if (opt) choose(opt)
      }
    } else if (e.key === 'Escape') {
      if (open) {
        e.preventDefault()
        close()
      }
    }
  }

  const classes = ['searchable-picker']
  if (disabled) classes.push('searchable-picker--disabled')

  return (
    <div className={classes.join(' ')}>
      <div className="searchable-picker__field" ref={fieldRef}>
        <input
          ref={inputRef}
          id={id}
          className="input searchable-picker__input"
          role="combobox"
          aria-label={rest['aria-label']}
          aria-expanded={open}
          aria-controls={listId}
          aria-autocomplete="list"
          disabled={disabled}
          value={open ? query : (chosen?.label ?? '')}
          placeholder={chosen ? chosen.label : placeholder}
          onFocus={openDropdown}
          // A list closed with Escape keeps the focus in the field: a click opens it again.
          onClick={openDropdown}
          onChange={(e) => {
            if (!open) openDropdown()
            setQuery(e.target.value)
            setHighlight(0)
          }}
          onKeyDown={onKeyDown}
        />
        {value !== '' && chosen && !open && (
          <button
            type="button"
            className="searchable-picker__clear"
            aria-label="清除"
            disabled={disabled}
            onClick={() => {
              onChange('')
              openDropdown()
            }}
          >
            ✕
          </button>
        )}
        <span className="searchable-picker__marker" aria-hidden="true">
          ▾
        </span>
      </div>
      {open &&
        createPortal(
          <div
            ref={dropRef}
            className={`searchable-picker__dropdown${footer ? ' searchable-picker__dropdown--with-footer' : ''}`}
            style={pos ? { top: pos.top, left: pos.left, width: pos.width } : { top: -10000, left: -10000 }}
          >
            <ul className="searchable-picker__list" role="listbox" id={listId}>
              {shown.map((opt, i) => {
                const cls = ['searchable-picker__option']
                if (i === highlight) cls.push('searchable-picker__option--highlighted')
                if (opt.id === value) cls.push('searchable-picker__option--selected')
                return (
                  <li
                    key={opt.id}
                    role="option"
                    aria-selected={opt.id === value}
                    className={cls.join(' ')}
                    onMouseEnter={() => setHighlight(i)}
                    onMouseDown={(e) => {
                      e.preventDefault()
                      choose(opt)
                    }}
                  >
                    {opt.label}
                    {opt.sublabel ? <span className="searchable-picker__sublabel">{opt.sublabel}</span> : null}
                  </li>
                )
              })}
            </ul>
            {hidden > 0 && <div className="searchable-picker__more">还有 {hidden} 条匹配，输入关键词以缩小范围</div>}
            {matches.length === 0 && (
              <div className="searchable-picker__empty">{options.length === 0 && emptyState ? emptyState : emptyText}</div>
            )}
            {footer ? <div className="searchable-picker__footer">{footer}</div> : null}
          </div>,
          document.body,
        )}
    </div>
  )
}
