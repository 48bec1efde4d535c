// The microphone in quick capture's text area: shown only where voice input
// works (checked each time it mounts, that is at each panel opening).  A press
// listens; a second press stops the recording; unmounting while listening
// ends the recording at once and drops its result.

import { useEffect, useRef, useState } from 'react'
import { errorText } from '../utils/errors'
import type { VoiceInputHandle } from '../platform/voice'
import { useVoice } from './voiceContext'

export interface VoiceButtonProps {
  /** Listening starts (the host clears its error). */
  onStart?: () => void
  onText: (text: string) => void
  onError: (message: string) => void
  onListeningChange?: (listening: boolean) => void
  className?: string
}

export function VoiceButton({ onStart, onText, onError, onListeningChange, className = 'quick-capture__mic' }: VoiceButtonProps) {
  const voice = useVoice()
  const [shown, setShown] = useState(false)
  const [listening, setListening] = useState(false)
  const handle = useRef<VoiceInputHandle | null>(null)
  // The latest callbacks, so a result arriving after a re-render reaches them.
  const callbacks = useRef({ onText, onError, onListeningChange })
  callbacks.current = { onText, onError, onListeningChange }

  useEffect(() => {
    let active = true
    voice.available().then(
      (ok) => active && setShown(ok),
      () => undefined,
    )
    return () => {
      active = false
      const h = handle.current
      handle.current = null
      h?.cancel()
    }
  }, [voice])

  const setOn = (on: boolean) => {
    setListening(on)
    callbacks.current.onListeningChange?.(on)
  }

  const press = () => {
    if (handle.current) {
      handle.current.stop()
      return
    }
    // Another recording (the round button's) holds the microphone.
    if (!voice.begin()) return
    let h: VoiceInputHandle
    try {
      h = voice.capture()
    } catch (err) {
      voice.end()
      onError(errorText(err))
      return
    }
    handle.current = h
    setOn(true)
    onStart?.()
    h.result
      .then(
        (text) => {
          if (handle.current === h) callbacks.current.onText(text)
        },
        (err) => {
          if (handle.current === h) callbacks.current.onError(errorText(err))
        },
      )
      .finally(() => {
        voice.end()
        // Dropped (unmounted): the host is gone, leave its state alone.
        if (handle.current !== h) return
        handle.current = null
        setOn(false)
      })
  }

  if (!shown) return null
  return (
    <button
      type="button"
      className={`${className}${listening ? ` ${className}--on` : ''}`}
      aria-label={listening ? '停止录音' : '语音输入'}
      aria-pressed={listening}
      onClick={press}
    >
      {listening ? '⏹' : '🎤'}
    </button>
  )
}

export default VoiceButton
