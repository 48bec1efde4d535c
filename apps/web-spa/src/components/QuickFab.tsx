// The round quick-capture button at the lower right, above the pages and
// below the quick-capture panel.  Where voice input is available a press
// listens and opens the panel with what was heard (a second press stops the
// recording); elsewhere it just opens the panel.

import { useRef, useState } from 'react'
import { errorText } from '../utils/errors'
import type { VoiceInputHandle } from '../platform/voice'
import { useQuickCapture } from './overlays'
import { useVoice } from './voiceContext'
import './QuickCapture.css'

export interface QuickFabProps {
  /** Called with the recognised text ("" when nothing was recognised) and a failure's text. */
  onOpen: (text: string, error?: string) => void
}

type Phase = 'idle' | 'checking' | 'listening' | 'recognizing'

export function QuickFab({ onOpen }: QuickFabProps) {
  const voice = useVoice()
  const [phase, setPhase] = useState<Phase>('idle')
  const handle = useRef<VoiceInputHandle | null>(null)

  const press = async () => {
    if (phase === 'listening') {
      handle.current?.stop()
      return
    }
    if (phase !== 'idle') return
    setPhase('checking')
    let available = false
    try {
      available = await voice.available()
    } catch {
      available = false
    }
    if (!available) {
      setPhase('idle')
      onOpen('')
      return
    }
    // Another recording (the panel's) holds the microphone.
    if (!voice.begin()) {
      setPhase('idle')
      return
    }
    let h: VoiceInputHandle
    try {
      h = voice.capture(() => setPhase('recognizing'))
    } catch (err) {
      voice.end()
      setPhase('idle')
      onOpen('', errorText(err))
      return
    }
    handle.current = h
    setPhase('listening')
    h.result
      .then(
        (text) => onOpen(text),
        (err) => onOpen('', errorText(err)),
      )
      .finally(() => {
        handle.current = null
        voice.end()
        setPhase('idle')
      })
  }

  const busy = phase === 'checking' || phase === 'recognizing'
  return (
    <button
      type="button"
      className={`quick-fab${phase === 'listening' ? ' quick-fab--listening' : ''}`}
      aria-label="语音快速记录"
      aria-busy={busy}
      disabled={busy}
      onClick={() => void press()}
    >
      {phase === 'listening' ? '🎙️' : '⚡'}
    </button>
  )
}

/** The frame's slot: opens the panel through the frame's handle. */
export function QuickFabSlot() {
  const quick = useQuickCapture()
  return <QuickFab onOpen={(text, error) => quick.open(text, error)} />
}

export default QuickFab
