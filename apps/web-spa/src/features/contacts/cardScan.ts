// Business-card recognition for the contact forms: preparing the photo and
// copying the fields the adapter's recognition read into a form.

import { CARD_TOO_LARGE, type ScannedFields, type ScanResult } from '../../lib/adapter'
import { decodeImage, drawSurface, encodeSurface } from './imageCodec'

export type { ScannedFields, ScanResult }

export const MAX_OCR_SIZE = 10 * 1024 * 1024
export const DOWNSAMPLE_SIZE = 2 * 1024 * 1024
export const DOWNSAMPLE_MAX_W = 1600
export const DOWNSAMPLE_QUALITY = 0.85
export const CARD_ACCEPT = 'image/png,image/jpeg,image/webp,image/gif'
export const TOO_LARGE = CARD_TOO_LARGE

export type FieldKey = 'name' | 'company' | 'title' | 'email' | 'phone' | 'address'

export const FIELD_ORDER: FieldKey[] = ['name', 'company', 'title', 'email', 'phone', 'address']

export const FIELD_LABELS: Record<FieldKey, string> = {
  name: '姓名',
  company: '公司',
  title: '职位',
  email: '邮箱',
  phone: '电话',
  address: '地址',
}

/** The scanned phone numbers that hold text. */
export function phoneList(fields: ScannedFields): string[] {
  return Array.isArray(fields.phone) ? fields.phone.filter((p) => typeof p === 'string' && p.trim() !== '') : []
}

/** A field's scanned value as shown and copied: phones joined with " / "; "" when empty. */
export function scannedText(fields: ScannedFields, key: FieldKey): string {
  if (key === 'phone') return phoneList(fields).join(' / ')
  const v = fields[key]
  return typeof v === 'string' ? v : ''
}

/** The fields the scan filled, in display order. */
export function filledKeys(fields: ScannedFields): FieldKey[] {
  return FIELD_ORDER.filter((k) => scannedText(fields, k).trim() !== '')
}

/** What the scanner hands to its host: every field present, phones as a list. */
export function normalizeFields(fields: ScannedFields | null | undefined): ScannedFields {
  const f = fields ?? {}
  const text = (v: unknown) => (typeof v === 'string' ? v : null)
  return {
    name: text(f.name),
    company: text(f.company),
    title: text(f.title),
    email: text(f.email),
    phone: phoneList(f),
    address: text(f.address),
  }
}

/** The form with each scanned, non-empty field of keys copied in; the rest stays as typed. */
export function applyScan<F extends Record<FieldKey, string>>(form: F, fields: ScannedFields, keys: FieldKey[] = FIELD_ORDER): F {
  const next = { ...form }
  for (const k of keys) {
    const v = scannedText(fields, k)
    if (v.trim() !== '') next[k] = v as F[FieldKey]
  }
  return next
}

/** "置信度 88% · zh+en" */
export function confidenceText(result: Pick<ScanResult, 'avg_confidence' | 'langs_actual'>): string {
  const pct = Math.round((Number(result.avg_confidence) || 0) * 100)
  const langs = Array.isArray(result.langs_actual) ? result.langs_actual.filter((l) => typeof l === 'string' && l !== '') : []
  return `置信度 ${pct}%${langs.length > 0 ? ' · ' + langs.join('+') : ''}`
}

/**
 * The photo to send: refused above 10 MiB; a file that does not decode as an
 * image fails with "image load failed"; above 2 MiB and wider than 1600 px it
 * is redrawn 1600 px wide; anything else goes unchanged.
 */
export async function prepareCardImage(file: File): Promise<File> {
  if (file.size > MAX_OCR_SIZE) throw new Error(TOO_LARGE)
  let image
  try {
    image = await decodeImage(file)
  } catch {
    throw new Error('image load failed')
  }
  try {
    if (file.size <= DOWNSAMPLE_SIZE || image.width <= DOWNSAMPLE_MAX_W) return file
    const width = DOWNSAMPLE_MAX_W
    const height = Math.round((image.height * DOWNSAMPLE_MAX_W) / image.width)
    const src = image.source
    const canvas = drawSurface(width, height, (ctx) => ctx.drawImage(src, 0, 0, width, height))
    if (!canvas) throw new Error('canvas unavailable')
    const blob = await encodeSurface(canvas, file.type, DOWNSAMPLE_QUALITY)
    if (!blob) throw new Error('downsample failed')
    // The engine may not write the original type (GIF): label the bytes as what they are.
    return new File([blob], file.name, { type: blob.type || file.type })
  } finally {
    image.close()
  }
}
