// parseQuick: one line of quick-entry text turned into a proposed item by the
// backend's parser ("quick_parse").

import { getBridge } from './bridge'
import type { ParsedQuick } from './types'
import { BROWSER_MODE_UNAVAILABLE } from './http'

export async function parseQuick(text: string, contact_names: string[], userId: string): Promise<ParsedQuick> {
  const trimmed = text.trim()
  if (trimmed === '') throw new Error('quick-capture: empty text')
  const bridge = getBridge()
  if (!bridge) throw new Error(BROWSER_MODE_UNAVAILABLE)
  return (await bridge.invoke('quick_parse', { user_id: userId, text: trimmed, contact_names })) as ParsedQuick
}
