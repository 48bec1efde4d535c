// The round quick-capture button at the lower right, above the pages and
// below the quick-capture panel.  Speech input is not wired in yet: a press
// opens the panel with an empty text.

import { useState } from 'react'
import { useQuickCapture } from './overlays'
import './QuickCapture.css'

export interface QuickFabProps {
  /** Called with the recognised text ("" when nothing was recognised). */
  onOpen: (text: string) => void
}

export function QuickFab({ onOpen }: QuickFabProps) {
  const [busy, setBusy] = useState(false)
  const press = () => {
    if (busy) return
    setBusy(true)
    try {
      onOpen('')
    } finally {
      setBusy(false)
    }
  }
  return (
    <button type="button" className="quick-fab" aria-label="语音快速记录" disabled={busy} onClick={press}>
      ⚡
    </button>
  )
}

/** The frame's slot: opens the panel through the frame's handle. */
export function QuickFabSlot() {
  const quick = useQuickCapture()
  return <QuickFab onOpen={(text) => quick.open(text)} />
}

export default QuickFab
