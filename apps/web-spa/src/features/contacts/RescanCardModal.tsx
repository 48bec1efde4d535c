// Scans a card onto an existing contact: the user ticks which of the
// contact's fields the scan replaces.

import { useRef, useState } from 'react'
import type { Contact } from '../../lib/adapter'
import { FIELD_LABELS, FIELD_ORDER, filledKeys, scannedText, type FieldKey, type ScannedFields } from './cardScan'
import { errorText } from '../../utils/errors'
import { CardScanner } from './CardScanner'
import './CardScanner.css'
import { useBackdropClose, useDialogFocus } from '../../hooks/useDialogFocus'

export interface RescanConfirm {
  picked: Partial<Record<FieldKey, true>>
  scanned: ScannedFields
}

export interface RescanCardModalProps {
  contact: Contact
  onClose: () => void
  onConfirm: (choice: RescanConfirm) => Promise<void>
}

function currentValue(c: Contact, key: FieldKey): string {
  const v = (c as unknown as Record<string, unknown>)[key]
  return typeof v === 'string' ? v : ''
}

export function RescanCardModal({ contact, onClose, onConfirm }: RescanCardModalProps) {
  const [scanned, setScanned] = useState<ScannedFields | null>(null)
  const [checked, setChecked] = useState<Set<FieldKey>>(new Set())
  const [saving, setSaving] = useState(false)
  const dialog = useRef<HTMLDivElement>(null)
  useDialogFocus(dialog, saving ? undefined : onClose)
  const backdrop = useBackdropClose(onClose, !saving)
  const [error, setError] = useState<string | null>(null)

  const apply = (fields: ScannedFields) => {
    setScanned(fields)
    setChecked(new Set(filledKeys(fields)))
    setError(null)
  }

  const rescan = () => {
    setScanned(null)
    setChecked(new Set())
    setError(null)
  }

  const toggle = (k: FieldKey) =>
    setChecked((prev) => {
      const next = new Set(prev)
      if (next.has(k)) next.delete(k)
      else next.add(k)
      return next
    })

  const confirm = async () => {
    if (!scanned || saving || checked.size === 0) return
    const picked: Partial<Record<FieldKey, true>> = {}
    for (const k of FIELD_ORDER) if (checked.has(k)) picked[k] = true
    setSaving(true)
    setError(null)
    try {
      await onConfirm({ picked, scanned })
    } catch (err) {
      setError(errorText(err))
    } finally {
      setSaving(false)
    }
  }

  const rows = scanned ? filledKeys(scanned) : []
  return (
    <div className="modal-backdrop" data-testid="rescan-backdrop" {...backdrop}>
      <div ref={dialog} tabIndex={-1} className="modal rescan" role="dialog" aria-modal="true" aria-label="重新拍名片">
        <h2 className="rescan__title">重新拍名片</h2>
        <p className="rescan__note">将覆盖「{contact.nickname}」的部分字段。仅勾选的字段会被更新。</p>
        {scanned === null ? (
          <CardScanner onApply={apply} disabled={saving} />
        ) : (
          <>
            <p>已识别 {rows.length} 个字段，勾选要覆盖的项目：</p>
            <div className="rescan__rows">
              {rows.map((k) => {
                const now = currentValue(contact, k)
                const on = checked.has(k)
                return (
                  <label key={k} className={`rescan__row${on ? ' rescan__row--on' : ''}`}>
                    <input type="checkbox" checked={on} disabled={saving} onChange={() => toggle(k)} aria-label={FIELD_LABELS[k]} />
                    <span className="rescan__label">{FIELD_LABELS[k]}</span>
                    <span className="rescan__values">
                      <span>
                        当前：{now === '' ? <span className="rescan__empty">（空）</span> : now}
                      </span>
                      <span>新值：{scannedText(scanned, k)}</span>
                    </span>
                  </label>
                )
              })}
            </div>
            {error !== null ? (
              <div className="error-banner" role="alert">
                {error}
              </div>
            ) : null}
          </>
        )}
        <div className="rescan__buttons">
          {scanned !== null ? (
            <button type="button" className="btn btn--secondary" disabled={saving} onClick={rescan}>
              重拍
            </button>
          ) : null}
          <button type="button" className="btn btn--secondary" disabled={saving} onClick={onClose}>
            取消
          </button>
          {scanned !== null ? (
            <button type="button" className="btn btn--primary" disabled={saving || checked.size === 0} onClick={() => void confirm()}>
              {saving ? '保存中…' : '确认更新'}
            </button>
          ) : null}
        </div>
      </div>
    </div>
  )
}

export default RescanCardModal
