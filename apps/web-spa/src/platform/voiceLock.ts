// The page-wide voice lock: one recording at a time, whichever control
// started it.  A module of its own, so the frame can hold the lock without
// loading the recording code before a voice control is first used.

let voiceLocked = false

/** Takes the page-wide voice lock; false while another recording holds it. */
export function beginVoice(): boolean {
  if (voiceLocked) return false
  voiceLocked = true
  return true
}

export function endVoice(): void {
  voiceLocked = false
}
