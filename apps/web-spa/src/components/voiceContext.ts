// The voice operations quick capture and its round button use; tests
// provide their own.

import { createContext, useContext } from 'react'
import { voiceApi, type VoiceApi } from '../lib/voice'

export const VoiceContext = createContext<VoiceApi>(voiceApi)

export function useVoice(): VoiceApi {
  return useContext(VoiceContext)
}
