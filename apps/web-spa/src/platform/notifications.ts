// Browser notifications and the reminder sounds (browser mode only: inside
// the desktop shell the backend shows the system notification itself).

import type { ReminderSound } from '../utils/reminderRules'

export type PermissionState = 'granted' | 'denied' | 'default'

function notificationApi(): typeof Notification | undefined {
  return typeof window !== 'undefined' && 'Notification' in window ? window.Notification : undefined
}

/** The notification permission, asking the user while it is undecided; "denied" when unsupported or failing. */
export async function ensurePermission(): Promise<PermissionState> {
  const api = notificationApi()
  if (!api) return 'denied'
  try {
    if (api.permission === 'granted' || api.permission === 'denied') return api.permission
    const answer = await api.requestPermission()
    return answer === 'granted' || answer === 'denied' ? answer : 'default'
  } catch {
    return 'denied'
  }
}

export interface ToneSpec {
  type: OscillatorType
  /** Start frequency in Hz. */
  from: number
  /** End frequency in Hz (an exponential glide), or the same as `from` for a steady tone. */
  to: number
  /** Length in seconds. */
  seconds: number
}

/** The tone a sound plays after the notification, or null for none ("default" uses the system's own). */
export function toneFor(sound: ReminderSound): ToneSpec | null {
  if (sound === 'chime') return { type: 'sine', from: 880, to: 440, seconds: 0.35 }
  if (sound === 'bell') return { type: 'triangle', from: 1320, to: 1320, seconds: 0.7 }
  return null
}

/** Whether the notification itself is silent: all but "default", whose sound is the system's. */
export function isSilentNotification(sound: ReminderSound): boolean {
  return sound !== 'default'
}

type AudioContextFactory = () => AudioContext

let audioContext: AudioContext | undefined
let makeAudioContext: AudioContextFactory = () => {
  const Ctor =
    (window as { AudioContext?: typeof AudioContext }).AudioContext ??
    (window as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext
  if (!Ctor) throw new Error('no audio')
  return new Ctor()
}

/** Replaces how the one audio context is made and forgets the current one (tests). */
export function setAudioContextFactory(factory: AudioContextFactory): void {
  makeAudioContext = factory
  audioContext = undefined
}

/** Plays a reminder tone; any failure is ignored. */
export function playSound(sound: ReminderSound): void {
  const tone = toneFor(sound)
  if (!tone) return
  try {
    audioContext ??= makeAudioContext()
    const ctx = audioContext
    const t0 = ctx.currentTime
    const osc = ctx.createOscillator()
    const gain = ctx.createGain()
    osc.type = tone.type
    osc.frequency.setValueAtTime(tone.from, t0)
    if (tone.to !== tone.from) osc.frequency.exponentialRampToValueAtTime(tone.to, t0 + tone.seconds)
    gain.gain.setValueAtTime(0.0001, t0)
    gain.gain.exponentialRampToValueAtTime(0.3, t0 + 0.01)
    gain.gain.exponentialRampToValueAtTime(0.0001, t0 + tone.seconds)
    osc.connect(gain)
    gain.connect(ctx.destination)
    osc.start(t0)
    osc.stop(t0 + tone.seconds + 0.05)
  } catch {
    // A missing or broken audio device only loses the sound.
  }
}

/** Shows one browser notification and plays the sound; true when it was shown. */
export function fire(title: string, body: string, tag: string | undefined, sound: ReminderSound): boolean {
  const api = notificationApi()
  if (!api || api.permission !== 'granted') return false
  try {
    const options: NotificationOptions = { body, silent: isSilentNotification(sound) }
    if (tag !== undefined && tag !== '') options.tag = tag
    new api(title, options)
  } catch {
    return false
  }
  playSound(sound)
  return true
}
