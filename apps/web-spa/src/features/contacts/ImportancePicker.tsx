// A badge-shaped picker of a contact's importance; safe inside a row link.

import { useRef, useState, type MouseEvent, type ReactNode, type RefObject } from 'react'
import { IMPORTANCE_OPTIONS, importanceMeta, type ImportanceValue } from './contactImportance'
import { Popover } from '../../components/Popover'

export interface ImportancePickerProps {
  value: string | null | undefined
  onChange: (value: ImportanceValue) => void
}

/** Keeps a click on a picker from reaching an enclosing link or row. */
export function stopClick(e: MouseEvent) {
  e.preventDefault()
  e.stopPropagation()
}

/** The menu of a badge-shaped picker, below its trigger's right end. */
export function PickerMenu(props: {
  anchorRef: RefObject<HTMLElement | null>
  open: boolean
  onClose: () => void
  label: string
  minWidth: number
  children: ReactNode
}) {
  return (
    <Popover
      anchorRef={props.anchorRef}
      open={props.open}
      align="bottom-end"
      className="picker-menu"
      style={{ minWidth: props.minWidth, padding: 4 }}
      onClose={props.onClose}
      aria-label={props.label}
    >
      <div role="menu" aria-label={props.label}>
        {props.children}
      </div>
    </Popover>
  )
}

export function ImportancePicker({ value, onChange }: ImportancePickerProps) {
  const [open, setOpen] = useState(false)
  const anchor = useRef<HTMLButtonElement>(null)
  const meta = importanceMeta(value)
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="badge picker-trigger"
        title="切换重要度"
        aria-haspopup="menu"
        aria-expanded={open}
        style={{
          color: meta.color,
          background: `${meta.color}${open ? '28' : '14'}`,
          border: `1px solid ${open ? meta.color : 'transparent'}`,
        }}
        onClick={(e) => {
          stopClick(e)
          setOpen((o) => !o)
        }}
      >
        {meta.icon} {meta.label}
      </button>
      <PickerMenu anchorRef={anchor} open={open} onClose={() => setOpen(false)} label="重要度" minWidth={140}>
        {IMPORTANCE_OPTIONS.map((o) => {
          const current = o.value === value
          return (
            <button
              key={o.value}
              type="button"
              role="menuitemradio"
              aria-checked={current}
              className={`picker-menu__item${current ? ' picker-menu__item--current' : ''}`}
              style={current ? { color: o.color, fontWeight: 600, background: `${o.color}14` } : undefined}
              onClick={(e) => {
                stopClick(e)
                setOpen(false)
                onChange(o.value)
              }}
            >
              <span aria-hidden="true">{o.icon}</span>
              <span className="picker-menu__label">{o.label}</span>
              {current ? <span aria-hidden="true">✓</span> : null}
            </button>
          )
        })}
      </PickerMenu>
    </>
  )
}

export default ImportancePicker
