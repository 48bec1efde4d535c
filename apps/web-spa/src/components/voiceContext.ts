// The voice operations quick capture and its round button use; tests
// provide their own.  The recording code is loaded when a voice control
// first asks whether voice input is available, not with the first page:
// each control asks that before it records.  A recording is recognised
// through the page's adapter.

import { createContext, useContext, useMemo } from 'react'
import { createAdapter, useAdapterIfAny, type TandrelAdapter } from '../lib/adapter'
import type { VoiceApi } from '../platform/voice'
import { beginVoice, endVoice } from '../platform/voiceLock'

type VoiceModule = typeof import('../platform/voice')
let loaded: VoiceModule | undefined
const load = (): Promise<VoiceModule> =>
  import('../platform/voice').then((m) => {
    loaded = m
    return m
  })

/** The voice operations with recordings recognised by `adapter`. */
export function voiceApiOver(adapter: TandrelAdapter): VoiceApi {
  return {
    available: () => load().then((m) => m.voiceInputAvailable()),
    begin: beginVoice,
    end: endVoice,
    capture: (onRecognizing) => {
      if (!loaded) throw new Error('语音输入尚未就绪')
      return loaded.captureVoiceText((audio) => adapter.voice.recognize(audio), onRecognizing)
    },
  }
}

/** Voice operations a test puts in place of the page's own. */
export const VoiceContext = createContext<VoiceApi | null>(null)

/** The voice operations given in the tree, else those over the page's adapter. */
export function useVoice(): VoiceApi {
  const given = useContext(VoiceContext)
  const adapter = useAdapterIfAny()
  return useMemo(() => given ?? voiceApiOver(adapter ?? createAdapter()), [given, adapter])
}
