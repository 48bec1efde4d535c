// parseQuick: one line of quick-entry text turned into a proposed item by the
// backend's parser ("quick_parse"), or in a plain browser by the service's
// "/api/quick/parse".

import { apiUrl, getAccessToken } from '../auth/storage'
import { signInRefused } from '../auth/signInRoutes'
import { getBridge } from '../../platform/bridge'
import type { ParsedQuick } from '../../types'

/**
 * Without `contact_names` the backend matches the user's whole address book;
 * a caller may still pass names (an empty list: no contact is matched).
 */
export async function parseQuick(text: string, contact_names: string[] | undefined, userId: string): Promise<ParsedQuick> {
  const trimmed = text.trim()
  if (trimmed === '') throw new Error('quick-capture: empty text')
  const bridge = getBridge()
  if (bridge) {
    const args = contact_names === undefined ? { user_id: userId, text: trimmed } : { user_id: userId, text: trimmed, contact_names }
    return (await bridge.invoke('quick_parse', args)) as ParsedQuick
  }

  const headers: Record<string, string> = { 'Content-Type': 'application/json' }
  const token = getAccessToken()
  if (token) headers.Authorization = `Bearer ${token}`
  const res = await fetch(apiUrl('/api/quick/parse'), { method: 'POST', headers, body: JSON.stringify(contact_names === undefined ? { text: trimmed } : { text: trimmed, contact_names }) })
  if (!res.ok) {
    if (res.status === 401) signInRefused()
    let detail: string
    try {
      detail = await res.text()
    } catch {
      detail = `HTTP ${res.status}`
    }
    throw new Error(`POST /api/quick/parse: ${res.status} — ${detail}`)
  }
  return (await res.json()) as ParsedQuick
}
