import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { QuickCapture } from '../../src/components/QuickCapture'
import { QuickFab } from '../../src/components/QuickFab'
import { VoiceButton } from '../../src/components/VoiceButton'
import { VoiceContext } from '../../src/components/voiceContext'
import type { VoiceApi, VoiceInputHandle } from '../../src/platform/voice'
import { advance, deferred, renderWithBridge, useOverlayTimers, type Deferred } from '../support/overlayHarness'

/** A voice module whose recordings the test ends by hand. */
function fakeVoice(available = true) {
  let locked = false
  const sessions: { result: Deferred<string>; stop: ReturnType<typeof vi.fn>; cancel: ReturnType<typeof vi.fn>; recognizing?: () => void }[] = []
  const api: VoiceApi & { locked: () => boolean; sessions: typeof sessions } = {
    available: vi.fn(async () => available),
    begin: vi.fn(() => {
      if (locked) return false
      locked = true
      return true
    }),
    end: vi.fn(() => {
      locked = false
    }),
    capture: vi.fn((onRecognizing?: () => void): VoiceInputHandle => {
      const s = { result: deferred<string>(), stop: vi.fn(), cancel: vi.fn(), recognizing: onRecognizing }
      sessions.push(s)
      return { result: s.result.promise, stop: s.stop, cancel: s.cancel }
    }),
    locked: () => locked,
    sessions,
  }
  return api
}

const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve()
})

function renderFab(voice: VoiceApi) {
  const onOpen = vi.fn()
  render(
    <VoiceContext.Provider value={voice}>
      <QuickFab onOpen={onOpen} />
    </VoiceContext.Provider>,
  )
  return { onOpen, button: () => screen.getByRole('button', { name: '语音快速记录' }) }
}

afterEach(() => vi.useRealTimers())

describe('QuickFab', () => {
  it('without voice input opens the empty panel at once', async () => {
    const voice = fakeVoice(false)
    const { onOpen, button } = renderFab(voice)
    fireEvent.click(button())
    await flush()
    expect(onOpen).toHaveBeenCalledWith('')
    expect(voice.capture).not.toHaveBeenCalled()
    expect(button()).toBeEnabled()
  })

  it('listens, stays pressable while recording, is busy while recognising, and opens with the transcript', async () => {
    const voice = fakeVoice()
    const { onOpen, button } = renderFab(voice)
    fireEvent.click(button())
    await flush()
    expect(button()).toHaveTextContent('🎙️')
    expect(button()).toBeEnabled()
    expect(voice.locked()).toBe(true)
    act(() => voice.sessions[0].recognizing?.())
    expect(button()).toBeDisabled()
    voice.sessions[0].result.resolve('明天下午开会')
    await flush()
    expect(onOpen).toHaveBeenCalledWith('明天下午开会')
    expect(voice.locked()).toBe(false)
    expect(button()).toHaveTextContent('⚡')
  })

  it('stops the recording with a second press, and releases the lock only when it settles', async () => {
    const voice = fakeVoice()
    const { onOpen, button } = renderFab(voice)
    fireEvent.click(button())
    await flush()
    fireEvent.click(button())
    expect(voice.sessions[0].stop).toHaveBeenCalledTimes(1)
    expect(voice.capture).toHaveBeenCalledTimes(1)
    expect(voice.locked()).toBe(true)
    voice.sessions[0].result.resolve('')
    await flush()
    expect(onOpen).toHaveBeenCalledWith('')
    expect(voice.locked()).toBe(false)
  })

  it('opens the panel with an empty text and the failure as its error', async () => {
    const voice = fakeVoice()
    const { onOpen, button } = renderFab(voice)
    fireEvent.click(button())
    await flush()
    voice.sessions[0].result.reject(new Error('无法访问麦克风：未检测到麦克风设备'))
    await flush()
    expect(onOpen).toHaveBeenCalledWith('', '无法访问麦克风：未检测到麦克风设备')
    expect(voice.locked()).toBe(false)
  })

  it('does nothing while another recording holds the lock', async () => {
    const voice = fakeVoice()
    voice.begin()
    const { onOpen, button } = renderFab(voice)
    fireEvent.click(button())
    await flush()
    expect(voice.capture).not.toHaveBeenCalled()
    expect(onOpen).not.toHaveBeenCalled()
    expect(button()).toBeEnabled()
  })
})

describe('the microphone in quick capture', () => {
  beforeEach(() => useOverlayTimers())
  function renderPanel(voice: VoiceApi, initialError?: string) {
    const onClose = vi.fn()
    const utils = renderWithBridge(
      <VoiceContext.Provider value={voice}>
        <QuickCapture initialText="" initialError={initialError} onClose={onClose} />
      </VoiceContext.Provider>,
      { list_contacts: [[], false], quick_parse: { kind: 'note', due: null, contact_id: null, summary: 'x', confidence: 1 } },
    )
    return { ...utils, onClose }
  }

  it('is hidden where voice input is unavailable, and shows an error handed over at opening', async () => {
    renderPanel(fakeVoice(false), '录音失败')
    await advance()
    expect(screen.queryByRole('button', { name: '语音输入' })).toBeNull()
    expect(screen.getByRole('alert')).toHaveTextContent('录音失败')
  })

  it('listens, replaces the text with the transcript, and stops on a second press', async () => {
    const voice = fakeVoice()
    renderPanel(voice)
    await advance()
    fireEvent.change(screen.getByRole('textbox', { name: '记录内容' }), { target: { value: '旧的' } })
    fireEvent.click(screen.getByRole('button', { name: '语音输入' }))
    expect(screen.getByText('正在聆听… 请说话（需授权麦克风）')).toBeInTheDocument()
    fireEvent.click(screen.getByRole('button', { name: '停止录音' }))
    expect(voice.sessions[0].stop).toHaveBeenCalled()
    await act(async () => voice.sessions[0].result.resolve('和老王吃饭'))
    await advance()
    expect(screen.getByRole('textbox', { name: '记录内容' })).toHaveValue('和老王吃饭')
    expect(screen.queryByText(/正在聆听/)).toBeNull()
    expect(voice.locked()).toBe(false)
  })

  it('shows a recognition failure and keeps the text', async () => {
    const voice = fakeVoice()
    renderPanel(voice)
    await advance()
    fireEvent.change(screen.getByRole('textbox', { name: '记录内容' }), { target: { value: '保留' } })
    fireEvent.click(screen.getByRole('button', { name: '语音输入' }))
    await act(async () => voice.sessions[0].result.reject(new Error('未识别到语音')))
    await advance()
    expect(screen.getByRole('alert')).toHaveTextContent('未识别到语音')
    expect(screen.getByRole('textbox', { name: '记录内容' })).toHaveValue('保留')
  })

  it('ends the recording at once when the panel closes, dropping its result', async () => {
    const voice = fakeVoice()
    const { unmount } = renderPanel(voice)
    await advance()
    fireEvent.click(screen.getByRole('button', { name: '语音输入' }))
    unmount()
    expect(voice.sessions[0].cancel).toHaveBeenCalled()
    await act(async () => voice.sessions[0].result.reject(new Error('已取消')))
    expect(voice.locked()).toBe(false)
  })

  it('ignores a press while another recording holds the lock', async () => {
    const voice = fakeVoice()
    voice.begin()
    renderPanel(voice)
    await advance()
    fireEvent.click(screen.getByRole('button', { name: '语音输入' }))
    expect(voice.capture).not.toHaveBeenCalled()
    expect(screen.queryByText(/正在聆听/)).toBeNull()
  })
})

describe('VoiceButton', () => {
  function renderButton(voice: VoiceApi) {
    const props = { onStart: vi.fn(), onText: vi.fn(), onError: vi.fn(), onListeningChange: vi.fn() }
    const utils = render(
      <VoiceContext.Provider value={voice}>
        <VoiceButton {...props} />
      </VoiceContext.Provider>,
    )
    return { ...props, ...utils }
  }

  it('checks availability at every mount and stays hidden without voice input', async () => {
    const off = fakeVoice(false)
    const first = renderButton(off)
    await flush()
    expect(screen.queryByRole('button', { name: '语音输入' })).toBeNull()
    first.unmount()
    const on = fakeVoice(true)
    renderButton(on)
    await flush()
    expect(screen.getByRole('button', { name: '语音输入' })).toBeInTheDocument()
    expect(off.available).toHaveBeenCalledTimes(1)
    expect(on.available).toHaveBeenCalledTimes(1)
  })

  it('names itself "停止录音" while listening and hands over the text once', async () => {
    const voice = fakeVoice()
    const p = renderButton(voice)
    await flush()
    fireEvent.click(screen.getByRole('button', { name: '语音输入' }))
    expect(p.onStart).toHaveBeenCalledTimes(1)
    expect(p.onListeningChange).toHaveBeenLastCalledWith(true)
    fireEvent.click(screen.getByRole('button', { name: '停止录音' }))
    expect(voice.sessions[0].stop).toHaveBeenCalledTimes(1)
    expect(voice.capture).toHaveBeenCalledTimes(1)
    await act(async () => voice.sessions[0].result.resolve('下午三点开会'))
    await flush()
    expect(p.onText).toHaveBeenCalledWith('下午三点开会')
    expect(p.onError).not.toHaveBeenCalled()
    expect(p.onListeningChange).toHaveBeenLastCalledWith(false)
    expect(screen.getByRole('button', { name: '语音输入' })).toBeInTheDocument()
    expect(voice.locked()).toBe(false)
  })

  it('drops a result that arrives after it is gone, and frees the lock', async () => {
    const voice = fakeVoice()
    const p = renderButton(voice)
    await flush()
    fireEvent.click(screen.getByRole('button', { name: '语音输入' }))
    p.unmount()
    expect(voice.sessions[0].cancel).toHaveBeenCalledTimes(1)
    await act(async () => voice.sessions[0].result.resolve('太晚了'))
    await flush()
    expect(p.onText).not.toHaveBeenCalled()
    expect(voice.locked()).toBe(false)
  })

  it('reports a recording that cannot start and frees the lock', async () => {
    const voice = fakeVoice()
    voice.capture = vi.fn(() => {
      throw new Error('当前环境不支持录音')
    })
    const p = renderButton(voice)
    await flush()
    fireEvent.click(screen.getByRole('button', { name: '语音输入' }))
    expect(p.onError).toHaveBeenCalledWith('当前环境不支持录音')
    expect(voice.locked()).toBe(false)
    expect(screen.getByRole('button', { name: '语音输入' })).toBeInTheDocument()
  })
})
