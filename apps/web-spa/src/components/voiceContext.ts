// The voice operations quick capture and its round button use; tests
// provide their own.  The recording code is loaded when a voice control
// first asks whether voice input is available, not with the first page:
// each control asks that before it records.

import { createContext, useContext } from 'react'
import type { VoiceApi } from '../platform/voice'
import { beginVoice, endVoice } from '../platform/voiceLock'

type VoiceModule = typeof import('../platform/voice')
let loaded: VoiceModule | undefined
const load = (): Promise<VoiceModule> =>
  import('../platform/voice').then((m) => {
    loaded = m
    return m
  })

export const voiceApi: VoiceApi = {
  available: () => load().then((m) => m.voiceInputAvailable()),
  begin: beginVoice,
  end: endVoice,
  capture: (onRecognizing) => {
    if (!loaded) throw new Error('语音输入尚未就绪')
    return loaded.captureVoiceText(onRecognizing)
  },
}

export const VoiceContext = createContext<VoiceApi>(voiceApi)

export function useVoice(): VoiceApi {
  return useContext(VoiceContext)
}
