// Business-card recognition for the contact forms: preparing the photo,
// asking the service for its fields, and copying them into a form.

import { getBridge } from '../../platform/bridge'
import { readDataUrl } from '../../platform/fileRead'
import { decodeImage, drawSurface, encodeSurface } from './imageCodec'

export const MAX_OCR_SIZE = 10 * 1024 * 1024
export const DOWNSAMPLE_SIZE = 2 * 1024 * 1024
export const DOWNSAMPLE_MAX_W = 1600
export const DOWNSAMPLE_QUALITY = 0.85
export const CARD_ACCEPT = 'image/png,image/jpeg,image/webp,image/gif'
export const TOO_LARGE = '图片过大，请压缩到 10MB 以下'

export interface ScannedFields {
  name?: string | null
  company?: string | null
  title?: string | null
  email?: string | null
  phone?: string[] | null
  address?: string | null
}

export interface ScanResult {
  raw_text: string
  avg_confidence: number
  langs_actual: string[]
  fields: ScannedFields
}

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

/** The Base64 after the data address's first ",". */
export function dataUrlPayload(url: string): string {
  const comma = url.indexOf(',')
  return comma >= 0 ? url.slice(comma + 1) : url
}

async function postCard(dataUrl: string, accessToken: string | null): Promise<ScanResult> {
  const m = /^data:([^;,]*);base64,(.*)$/s.exec(dataUrl)
  if (!m) throw new Error('invalid data URL')
  const bin = atob(m[2])
  const bytes = new Uint8Array(bin.length)
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i)
  const body = new FormData()
  body.append('file', new Blob([bytes], { type: m[1] }), 'card.png')
  const headers: Record<string, string> = {}
  if (accessToken) headers.Authorization = `Bearer ${accessToken}`
  const res = await fetch('/api/cards/extract', { method: 'POST', body, credentials: 'include', headers })
  if (!res.ok) {
    const text = await res.text().catch(() => '')
    if (res.status === 413) throw new Error(TOO_LARGE)
    if (res.status === 408 || res.status === 504) throw new Error('OCR 处理超时，请上传更小的图片')
    throw new Error(`ocr failed: ${res.status} ${text}`)
  }
  return (await res.json()) as ScanResult
}

/** The photo recognised: through the shell's "extract_card", or posted by a plain browser. */
export async function recognizeCard(file: Blob, opts: { dataUrl?: string; accessToken?: string | null } = {}): Promise<ScanResult> {
  const dataUrl = opts.dataUrl ?? (await readDataUrl(file))
  const bridge = getBridge()
  if (bridge) return (await bridge.invoke('extract_card', { image_base64: dataUrlPayload(dataUrl) })) as ScanResult
  return postCard(dataUrl, opts.accessToken ?? null)
}
