// A badge-shaped picker of a contact's keep-in-touch cadence: a preset, or
// the importance's default.

import { useRef, useState } from 'react'
import { cadenceLabel, effectiveCadenceDays } from '../../utils/keepInTouch'
import { PickerMenu, stopClick } from './ImportancePicker'

export const CADENCE_PRESETS: readonly number[] = [7, 14, 30, 60, 90, 180]

export interface CadencePickerProps {
  importance: string | null | undefined
  /** keep_in_touch_cadence_days: days above 0 override; 0 and null mean the default. */
  value: number | null | undefined
  onChange: (days: number | null) => void
}

function isOverride(value: number | null | undefined): value is number {
  return typeof value === 'number' && value > 0
}

export function cadenceTriggerText(importance: string | null | undefined, value: number | null | undefined): string {
  const effective = effectiveCadenceDays(importance, value)
  if (effective === null) return '🔁 不提醒'
  return `🔁 ${isOverride(value) ? '自定义' : '默认'} · ${cadenceLabel(effective)}`
}

export function CadencePicker({ importance, value, onChange }: CadencePickerProps) {
  const [open, setOpen] = useState(false)
  const anchor = useRef<HTMLButtonElement>(null)
  const override = isOverride(value)
  const fallback = effectiveCadenceDays(importance, null)
  const choose = (days: number | null) => {
    setOpen(false)
    onChange(days)
  }
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="badge picker-trigger"
        title="调整保持联系周期"
        aria-haspopup="menu"
        aria-expanded={open}
        style={
          override
            ? { background: '#dbeafe', color: '#1d4ed8', border: '1px solid #93c5fd' }
            : { background: '#f3f4f6', color: '#4b5563', border: '1px solid transparent' }
        }
        onClick={(e) => {
          stopClick(e)
          setOpen((o) => !o)
        }}
      >
        {cadenceTriggerText(importance, value)}
      </button>
      <PickerMenu anchorRef={anchor} open={open} onClose={() => setOpen(false)} label="保持联系周期" minWidth={180}>
        <div className="picker-menu__heading">预设</div>
        {CADENCE_PRESETS.map((days) => {
          const current = value === days
          return (
            <button
              key={days}
              type="button"
              role="menuitemradio"
              aria-checked={current}
              className={`picker-menu__item${current ? ' picker-menu__item--current' : ''}`}
              onClick={(e) => {
                stopClick(e)
                choose(days)
              }}
            >
              <span className="picker-menu__label">{cadenceLabel(days)}</span>
              {current ? <span aria-hidden="true">✓</span> : null}
            </button>
          )
        })}
        <div className="picker-menu__separator" role="separator" />
        <button
          type="button"
          role="menuitemradio"
          aria-checked={!override}
          className={`picker-menu__item${!override ? ' picker-menu__item--current' : ''}`}
          onClick={(e) => {
            stopClick(e)
            choose(null)
          }}
        >
          <span className="picker-menu__label">
            {fallback === null ? '不提醒' : `使用默认（${cadenceLabel(fallback)}）`}
          </span>
          {!override ? <span aria-hidden="true">✓</span> : null}
        </button>
      </PickerMenu>
    </>
  )
}

export default CadencePicker
