import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  beginVoice,
  captureVoiceText,
  chooseRecordingType,
  endVoice,
  microphoneErrorText,
  recordingMime,
  recordAudio,
  rmsOfBytes,
  voiceInputAvailable,
} from '../../src/platform/voice'
import { installFakeIpc } from '../support/fakeIpc'

// ---- fake media objects ------------------------------------------------------

class FakeTrack {
  stopped = false
  stop() {
    this.stopped = true
  }
}

let supported: string[] = ['audio/mp4']
let recorders: FakeRecorder[] = []
let chunk: Blob = new Blob(['abc'])

class FakeRecorder {
  static isTypeSupported = (t: string) => supported.includes(t)
  state = 'inactive'
  ondataavailable: ((e: { data: Blob }) => void) | null = null
  onstop: (() => void) | null = null
  onerror: (() => void) | null = null
  constructor(
    readonly stream: unknown,
    readonly options?: { mimeType?: string },
  ) {
    recorders.push(this)
  }
  start() {
    this.state = 'recording'
  }
  stop() {
    this.state = 'inactive'
    this.ondataavailable?.({ data: chunk })
    this.onstop?.()
  }
}

/** Samples the analyser hands out: loud or silent. */
let loud = true
class FakeAudioContext {
  createAnalyser() {
    return {
      fftSize: 0,
      getByteTimeDomainData: (buf: Uint8Array) => buf.fill(loud ? 200 : 128),
    }
  }
  createMediaStreamSource() {
    return { connect: () => undefined }
  }
  close() {
    return Promise.resolve()
  }
}

let tracks: FakeTrack[] = []
let getUserMedia: ReturnType<typeof vi.fn>

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'Date'] })
  supported = ['audio/mp4']
  recorders = []
  chunk = new Blob(['abc'])
  loud = true
  tracks = []
  getUserMedia = vi.fn(async () => {
    const t = new FakeTrack()
    tracks.push(t)
    return { getTracks: () => [t] }
  })
  Object.defineProperty(navigator, 'mediaDevices', {
    value: { getUserMedia, enumerateDevices: async () => [{ kind: 'audioinput' }] },
    configurable: true,
  })
  Object.assign(window, { MediaRecorder: FakeRecorder, AudioContext: FakeAudioContext })
})

afterEach(() => {
  vi.useRealTimers()
  endVoice()
  delete (navigator as { mediaDevices?: unknown }).mediaDevices
  delete (window as { MediaRecorder?: unknown }).MediaRecorder
  delete (window as { AudioContext?: unknown }).AudioContext
})

const settle = async <T,>(p: Promise<T>) => p.then((v) => ({ ok: v }), (e: Error) => ({ err: e.message }))

describe('voice rules', () => {
  it.each([
    ['audio/mp4', 'audio/mp4'],
    ['audio/ogg;codecs=opus', 'audio/ogg'],
    ['Audio/MP4; codecs="mp4a.40.2"', 'audio/mp4'],
    ['audio/webm;codecs=opus', null],
    ['', null],
  ])('a recording of type %j is named %j to the service', (type, want) => {
    expect(recordingMime(type)).toBe(want)
  })

  it.each([
    [{ name: 'NotAllowedError', message: '' }, '无法访问麦克风：请在系统设置中授予应用麦克风权限'],
    [{ name: 'Error', message: 'Permission denied by system' }, '无法访问麦克风：请在系统设置中授予应用麦克风权限'],
    [{ name: 'NotFoundError', message: 'x' }, '无法访问麦克风：未检测到麦克风设备'],
    [{ name: 'OverconstrainedError', message: '' }, '无法访问麦克风：未检测到麦克风设备'],
    [{ name: 'NotReadableError', message: 'busy' }, '无法访问麦克风（NotReadableError）：busy'],
    [{ name: '', message: '' }, '无法访问麦克风（unknown）：未知错误'],
  ])('microphone refusal %o reads %s', (err, text) => {
    expect(microphoneErrorText(err)).toBe(text)
  })

  it.each([
    [['audio/webm;codecs=opus', 'audio/mp4'], 'audio/webm;codecs=opus'],
    [['audio/ogg;codecs=opus', 'audio/mp4'], 'audio/ogg;codecs=opus'],
    [['audio/mp4'], 'audio/mp4'],
    [[], ''],
  ])('recording type from %o is %j', (types, chosen) => {
    expect(chooseRecordingType((t) => types.includes(t))).toBe(chosen)
  })

  it('measures silence as the RMS of 8-bit samples', () => {
    expect(rmsOfBytes(new Uint8Array(1024).fill(128))).toBe(0)
    expect(rmsOfBytes(new Uint8Array(1024).fill(129))).toBeCloseTo(1 / 128)
    expect(rmsOfBytes(new Uint8Array(1024).fill(255))).toBeCloseTo(127 / 128)
  })

  it('lets one recording hold the lock at a time', () => {
    expect(beginVoice()).toBe(true)
    expect(beginVoice()).toBe(false)
    endVoice()
    expect(beginVoice()).toBe(true)
  })
})

describe('recordAudio', () => {
  it('starts the recorder 200 ms after the microphone and ends at the 15 s cap', async () => {
    const h = recordAudio()
    await vi.advanceTimersByTimeAsync(199)
    expect(recorders[0].state).toBe('inactive')
    expect(recorders[0].options).toEqual({ mimeType: 'audio/mp4' })
    await vi.advanceTimersByTimeAsync(1)
    expect(recorders[0].state).toBe('recording')
    await vi.advanceTimersByTimeAsync(14_799)
    expect(recorders[0].state).toBe('recording')
    await vi.advanceTimersByTimeAsync(1)
    const out = await h.result
    expect(out.type).toBe('audio/mp4')
    expect(out.size).toBe(3)
    expect(tracks[0].stopped).toBe(true)
  })

  it('ignores silence in the first 1.5 s and ends after about a second of it later', async () => {
    loud = false
    const h = recordAudio()
    await vi.advanceTimersByTimeAsync(200 + 16 * 70)
    expect(recorders[0].state).toBe('recording')
    await vi.advanceTimersByTimeAsync(1000)
    expect(recorders[0].state).toBe('inactive')
    expect(await settle(h.result)).toEqual({ ok: expect.any(Blob) })
  })

  it('keeps recording through sound', async () => {
    recordAudio()
    await vi.advanceTimersByTimeAsync(5000)
    expect(recorders[0].state).toBe('recording')
  })

  it('fails with "未识别到语音" for a stop before the recorder starts, freeing the microphone', async () => {
    const h = recordAudio()
    await vi.advanceTimersByTimeAsync(50)
    h.stop()
    expect(await settle(h.result)).toEqual({ err: '未识别到语音' })
    expect(tracks[0].stopped).toBe(true)
    expect(recorders[0].state).toBe('inactive')
    await vi.advanceTimersByTimeAsync(500)
    expect(recorders[0].state).toBe('inactive')
  })

  it('fails alike for an empty recording', async () => {
    chunk = new Blob([])
    const h = recordAudio()
    await vi.advanceTimersByTimeAsync(300)
    h.stop()
    expect(await settle(h.result)).toEqual({ err: '未识别到语音' })
  })

  it.each([
    ['no microphone access', () => delete (navigator as { mediaDevices?: unknown }).mediaDevices, '当前环境不支持录音'],
    [
      'a refusal',
      () => getUserMedia.mockRejectedValueOnce(Object.assign(new Error(''), { name: 'NotAllowedError' })),
      '无法访问麦克风：请在系统设置中授予应用麦克风权限',
    ],
    [
      'a recorder that cannot be made',
      () => Object.assign(window, { MediaRecorder: undefined }),
      '录音初始化失败（MediaRecorder unavailable）',
    ],
  ])('fails on %s', async (_name, arrange, text) => {
    arrange()
    expect(await settle(recordAudio().result)).toEqual({ err: text })
  })
})

describe('recognition of a recording and availability', () => {
  it('sends nothing when the recording is cancelled', async () => {
    installFakeIpc({})
    const recognize = vi.fn(async () => 'x')
    const h = captureVoiceText(recognize)
    await vi.advanceTimersByTimeAsync(300)
    h.cancel()
    expect(await settle(h.result)).toEqual({ err: '已取消' })
    expect(recognize).not.toHaveBeenCalled()
  })

  it('hands the ended recording to the recognition it was given', async () => {
    installFakeIpc({})
    const recognize = vi.fn(async (audio: Blob) => `heard ${audio.size}`)
    const recognizing = vi.fn()
    const h = captureVoiceText(recognize, recognizing)
    await vi.advanceTimersByTimeAsync(300)
    h.stop()
    expect(await settle(h.result)).toEqual({ ok: 'heard 3' })
    expect(recognize).toHaveBeenCalledTimes(1)
    expect(recognizing).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['in the shell with a microphone and a supported type', true, ['audio/mp4'], [{ kind: 'audioinput' }], true],
    ['without a microphone', true, ['audio/mp4'], [{ kind: 'videoinput' }], false],
    ['without a supported type', true, [], [{ kind: 'audioinput' }], false],
    ['outside the shell', false, ['audio/mp4'], [{ kind: 'audioinput' }], false],
  ])('voice input %s: %s', async (_name, shell, types, devices, expected) => {
    if (shell) installFakeIpc({})
    supported = types as string[]
    Object.defineProperty(navigator, 'mediaDevices', {
      value: { getUserMedia, enumerateDevices: async () => devices },
      configurable: true,
    })
    expect(await voiceInputAvailable()).toBe(expected)
  })
})
