// Picks or photographs a business card, has it recognised and hands the
// fields to the form that hosts it.  Only the latest pick's outcome shows:
// an older recognition answering later is dropped.

import { useRef, useState } from 'react'
import {
  CARD_ACCEPT,
  FIELD_LABELS,
  FIELD_ORDER,
  confidenceText,
  normalizeFields,
  prepareCardImage,
  scannedText,
  type ScanResult,
  type ScannedFields,
} from './cardScan'
import { useAdapter } from '../../lib/adapter'
import { errorText } from '../../utils/errors'
import { readDataUrl } from '../../platform/fileRead'
import './CardScanner.css'

export interface CardScannerProps {
  onApply: (fields: ScannedFields) => void
  disabled?: boolean
}

export function CardScanner({ onApply, disabled = false }: CardScannerProps) {
  const [preview, setPreview] = useState<string | null>(null)
  const [result, setResult] = useState<ScanResult | null>(null)
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const input = useRef<HTMLInputElement>(null)
  const pick = useRef(0)
  const adapter = useAdapter()

  const scan = async (file: File) => {
    const seq = ++pick.current
    const current = () => seq === pick.current
    setError(null)
    setResult(null)
    try {
      const prepared = await prepareCardImage(file)
      if (!current()) return
      const dataUrl = await readDataUrl(prepared)
      if (!current()) return
      setPreview(dataUrl)
      setBusy(true)
      const r = await adapter.cards.extract(prepared, dataUrl)
      if (current()) setResult(r)
    } catch (err) {
      if (current()) setError(errorText(err))
    } finally {
      if (current()) setBusy(false)
    }
  }

  const fields = result ? normalizeFields(result.fields) : null
  return (
    <div className={`card-scanner${disabled ? ' card-scanner--disabled' : ''}`} role="group" aria-label="名片识别" aria-disabled={disabled}>
      <div className="card-scanner__top">
        <button type="button" className="btn btn--secondary btn--sm" disabled={disabled} onClick={() => input.current?.click()}>
          {preview ? '换一张' : '📷 扫名片'}
        </button>
        <input
          ref={input}
          type="file"
          hidden
          accept={CARD_ACCEPT}
          capture="environment"
          data-testid="card-file"
          aria-label="选择名片图片"
          onChange={(e) => {
            const file = e.target.files?.[0]
            e.target.value = ''
            if (file) void scan(file)
          }}
        />
        {preview ? <img className="card-scanner__preview" src={preview} alt="名片预览" /> : null}
        {busy ? <span className="card-scanner__busy">识别中…</span> : null}
        {result && !busy ? <span className="card-scanner__confidence">{confidenceText(result)}</span> : null}
      </div>
      {error !== null ? (
        <div className="card-scanner__error" role="alert">
          {error}
        </div>
      ) : null}
      {result && fields ? (
        <div className="card-scanner__result">
          <dl className="card-scanner__fields">
            {FIELD_ORDER.filter((k) => scannedText(fields, k).trim() !== '').map((k) => (
              <div key={k} className="card-scanner__field">
                <dt>{FIELD_LABELS[k]}</dt>
                <dd>{scannedText(fields, k)}</dd>
              </div>
            ))}
          </dl>
          <button type="button" className="btn btn--primary btn--sm" disabled={busy || disabled} onClick={() => onApply(fields)}>
            应用到表单
          </button>
          <details className="card-scanner__raw">
            <summary>查看原始文本</summary>
            <pre>{typeof result.raw_text === 'string' ? result.raw_text : ''}</pre>
          </details>
        </div>
      ) : null}
    </div>
  )
}

export default CardScanner
