// Voice capture for quick capture and its round button: the platform's own
// speech recognition where the web view has one, else a microphone recording
// with silence detection that the cloud service recognises (the caller hands
// in the adapter's recognition: this layer does not reach the backend).
// WebKitGTK has no speech recognition, so on the Linux desktop the page
// records (MediaRecorder) and sends the recording.  A page-wide lock keeps
// two recordings from running at once.

import { getBridge } from './bridge'

export type VoiceMode = 'cloud' | 'local'

/** A recording or recognition in progress: its pending result and a way to end it early. */
export interface VoiceRecordingHandle<T> {
  result: Promise<T>
  stop: () => void
}

export const RECORDING_TYPES = ['audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/mp4'] as const
export const SILENCE_RMS = 0.008
export const SILENT_FRAMES_TO_END = 60
export const MIN_RECORDING_MS = 1500
export const MAX_RECORDING_MS = 15_000
export const RECORDER_START_DELAY_MS = 200
const ANALYSIS_WINDOW = 1024

export function isAndroid(): boolean {
  return typeof navigator !== 'undefined' && /android/i.test(navigator.userAgent)
}

export function isAndroidShell(): boolean {
  return isAndroid() && getBridge() !== undefined
}

/** "local" only when the build asked for it; the shipped build is "cloud" and has no local path. */
export function voiceMode(): VoiceMode {
  return import.meta.env.VITE_TANDREL_VOICE_MODE === 'local' ? 'local' : 'cloud'
}

export { beginVoice, endVoice } from './voiceLock'

type RecognitionCtor = new () => {
  lang: string
  interimResults: boolean
  maxAlternatives: number
  onresult: ((e: { resultIndex: number; results: ArrayLike<ArrayLike<{ transcript: string }>> }) => void) | null
  onerror: ((e: { error?: string }) => void) | null
  onend: (() => void) | null
  start: () => void
  stop: () => void
}

function recognitionCtor(): RecognitionCtor | undefined {
  if (typeof window === 'undefined') return undefined
  const w = window as unknown as { SpeechRecognition?: RecognitionCtor; webkitSpeechRecognition?: RecognitionCtor }
  return w.SpeechRecognition ?? w.webkitSpeechRecognition
}

export function speechRecognitionAvailable(): boolean {
  return recognitionCtor() !== undefined
}

/** One utterance by the platform's speech recognition. */
export function recognizeSpeech(lang = 'zh-CN'): VoiceRecordingHandle<string> {
  const Ctor = recognitionCtor()
  if (!Ctor) return { result: Promise.reject(new Error('当前环境不支持语音识别')), stop: () => undefined }
  const rec = new Ctor()
  rec.lang = lang
  rec.interimResults = false
  rec.maxAlternatives = 1
  const result = new Promise<string>((resolve, reject) => {
    let settled = false
    const settle = (fn: () => void) => {
      if (settled) return
      settled = true
      fn()
    }
    rec.onresult = (e) => {
      let text = ''
      for (let i = e.resultIndex; i < e.results.length; i++) text += e.results[i][0]?.transcript ?? ''
      settle(() => resolve(text))
    }
    rec.onerror = (e) => settle(() => reject(new Error(`语音识别失败：${e.error ?? ''}`)))
    rec.onend = () => settle(() => reject(new Error('未识别到语音')))
  })
  rec.start()
  return {
    result,
    stop: () => {
      try {
        rec.stop()
      } catch {
        // Already ended.
      }
    },
  }
}

function mediaDevices(): MediaDevices | undefined {
  return typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined
}

function recorderCtor(): typeof MediaRecorder | undefined {
  return typeof window !== 'undefined' ? (window as { MediaRecorder?: typeof MediaRecorder }).MediaRecorder : undefined
}

/** The first recording type the platform supports, or "" for the recorder's default. */
export function chooseRecordingType(isSupported: (t: string) => boolean): string {
  for (const t of RECORDING_TYPES) {
    try {
      if (isSupported(t)) return t
    } catch {
      // A broken check counts as unsupported.
    }
  }
  return ''
}

/** The text for a refused microphone request. */
export function microphoneErrorText(err: unknown): string {
  const name = (err as { name?: unknown })?.name
  const message = (err as { message?: unknown })?.message
  const n = typeof name === 'string' ? name : ''
  const m = typeof message === 'string' ? message : ''
  if (n === 'NotAllowedError' || /permission/i.test(m)) return '无法访问麦克风：请在系统设置中授予应用麦克风权限'
  if (n === 'NotFoundError' || n === 'OverconstrainedError') return '无法访问麦克风：未检测到麦克风设备'
  return `无法访问麦克风（${n || 'unknown'}）：${m || '未知错误'}`
}

const message = (err: unknown) => (err instanceof Error ? err.message : String(err ?? ''))

/** Root mean square of 8-bit time-domain samples around 128. */
export function rmsOfBytes(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0
  let sum = 0
  for (let i = 0; i < samples.length; i++) {
    const v = (samples[i] - 128) / 128
    sum += v * v
  }
  return Math.sqrt(sum / samples.length)
}

/**
 * A microphone recording that ends on silence (not before 1.5 s), after
 * maxMs, or on stop.  A stop before the recorder has started, or a recording
 * without any sound data, fails with "未识别到语音" and sends nothing.
 */
export function recordAudio(maxMs = MAX_RECORDING_MS): VoiceRecordingHandle<Blob> {
  const devices = mediaDevices()
  if (!devices?.getUserMedia) return { result: Promise.reject(new Error('当前环境不支持录音')), stop: () => undefined }

  let stopRequested = false
  let endNow: (() => void) | null = null
  const result = new Promise<Blob>((resolve, reject) => {
    devices.getUserMedia({ audio: true, video: false }).then(
      (stream) => {
        let recorder: MediaRecorder | null = null
        let type = ''
        const stopStream = () => stream.getTracks().forEach((t) => t.stop())
        const Recorder = recorderCtor()
        try {
          if (!Recorder) throw new Error('MediaRecorder unavailable')
          type = chooseRecordingType((t) => Recorder.isTypeSupported(t))
          recorder = type ? new Recorder(stream, { mimeType: type }) : new Recorder(stream)
        } catch (err) {
          stopStream()
          reject(new Error(`录音初始化失败（${message(err)}）`))
          return
        }
        const rec = recorder
        const pieces: Blob[] = []
        let started = false
        let ended = false
        let frame = 0
        let audioCtx: AudioContext | null = null
        const startAt = Date.now()
        const shutdown = () => {
          clearTimeout(maxTimer)
          clearTimeout(startTimer)
          if (frame) cancelAnimationFrame(frame)
          stopStream()
          audioCtx?.close().catch(() => undefined)
          audioCtx = null
        }
        const end = () => {
          if (ended) return
          ended = true
          if (!started) {
            // Stopped before the recorder began: nothing was recorded.
            shutdown()
            reject(new Error('未识别到语音'))
            return
          }
          try {
            rec.stop()
          } catch {
            shutdown()
            reject(new Error('录音失败'))
          }
        }
        endNow = end
        rec.ondataavailable = (e: BlobEvent) => {
          if (e.data && e.data.size > 0) pieces.push(e.data)
        }
        rec.onstop = () => {
          shutdown()
          if (pieces.length === 0) reject(new Error('未识别到语音'))
          else resolve(new Blob(pieces, { type: type || 'audio/webm' }))
        }
        rec.onerror = () => {
          ended = true
          shutdown()
          reject(new Error('录音失败'))
        }
        const maxTimer = setTimeout(end, maxMs)
        const startTimer = setTimeout(() => {
          if (ended) return
          try {
            rec.start()
            started = true
          } catch (err) {
            ended = true
            shutdown()
            reject(new Error(`录音启动失败：${message(err)}）`))
            return
          }
          watchSilence()
        }, RECORDER_START_DELAY_MS)
        const watchSilence = () => {
          try {
            const Ctx = (window as { AudioContext?: typeof AudioContext }).AudioContext
            if (!Ctx || typeof requestAnimationFrame !== 'function') return
            audioCtx = new Ctx()
            const analyser = audioCtx.createAnalyser()
            analyser.fftSize = ANALYSIS_WINDOW
            audioCtx.createMediaStreamSource(stream).connect(analyser)
            const buf = new Uint8Array(ANALYSIS_WINDOW)
            let silent = 0
            const tick = () => {
              if (ended) return
              analyser.getByteTimeDomainData(buf)
              silent = rmsOfBytes(buf) < SILENCE_RMS ? silent + 1 : 0
              if (silent >= SILENT_FRAMES_TO_END) {
                // Silence right after the press is ambient: keep listening.
                if (Date.now() - startAt < MIN_RECORDING_MS) silent = 0
                else return end()
              }
              frame = requestAnimationFrame(tick)
            }
            frame = requestAnimationFrame(tick)
          } catch {
            // Without analysis only the timer and stop end the recording.
          }
        }
        if (stopRequested) end()
      },
      (err) => reject(new Error(microphoneErrorText(err))),
    )
  })
  return {
    result,
    stop: () => {
      stopRequested = true
      endNow?.()
    },
  }
}

export { recordingMime } from '../utils/recording'

/**
 * Whether the page can take voice input now: platform recognition, or inside
 * the shell a microphone (listed before any grant), getUserMedia and a
 * recorder that supports one of the recording types.
 */
export async function voiceInputAvailable(): Promise<boolean> {
  if (speechRecognitionAvailable()) return true
  if (!getBridge()) return false
  const devices = mediaDevices()
  const Recorder = recorderCtor()
  if (!devices?.getUserMedia || !devices.enumerateDevices || !Recorder?.isTypeSupported) return false
  if (chooseRecordingType((t) => Recorder.isTypeSupported(t)) === '') return false
  try {
    return (await devices.enumerateDevices()).some((d) => d.kind === 'audioinput')
  } catch {
    return false
  }
}

export interface VoiceInputHandle extends VoiceRecordingHandle<string> {
  /** Ends the recording at once and drops its result (nothing is sent). */
  cancel: () => void
}

/** A recording's text, as the service recognises it. */
export type RecognizeRecording = (audio: Blob) => Promise<string>

/**
 * One spoken line as text: platform recognition where there is one, else a
 * recording recognised by `recognize`.  `onRecognizing` is called when the
 * recording has ended and its recognition starts.
 */
export function captureVoiceText(recognize: RecognizeRecording, onRecognizing?: () => void): VoiceInputHandle {
  if (speechRecognitionAvailable()) {
    const h = recognizeSpeech('zh-CN')
    return { ...h, cancel: h.stop }
  }
  let cancelled = false
  const rec = recordAudio()
  const result = rec.result.then((audio) => {
    if (cancelled) throw new Error('已取消')
    onRecognizing?.()
    return recognize(audio)
  })
  return {
    result,
    stop: rec.stop,
    cancel: () => {
      cancelled = true
      rec.stop()
    },
  }
}

/** The voice operations the quick-capture pieces use (tests swap in fakes). */
export interface VoiceApi {
  available: () => Promise<boolean>
  begin: () => boolean
  end: () => void
  capture: (onRecognizing?: () => void) => VoiceInputHandle
}
