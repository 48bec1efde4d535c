import { act, fireEvent, render, renderHook, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { QuickCapturePanelProps } from '../../src/components/overlays'
import { comboMatches, parseCombo, useGlobalShortcut } from '../../src/hooks/useGlobalShortcut'
import { advance, useOverlayTimers } from '../support/overlayHarness'
import { renderApp } from '../support/renderApp'

const QuickPanel = ({ initialText }: QuickCapturePanelProps) => (
  <div role="dialog" aria-label="快速记录">
    初始:{initialText}
  </div>
)
const overlays = { QuickCapturePanel: QuickPanel }
const panel = () => screen.queryByRole('dialog', { name: '快速记录' })

describe('each press, one toggle', () => {
  beforeEach(() => useOverlayTimers())
  afterEach(() => vi.useRealTimers())

  async function start() {
    const utils = renderApp('/today', { overlays })
    await advance()
    expect(utils.ipc.listeners.get('ctrl-k-pressed')?.size).toBe(1)
    const event = () => act(() => utils.ipc.emit('ctrl-k-pressed'))
    const key = (init: Record<string, unknown> = {}) => fireEvent.keyDown(document.body, { key: '\\', ...init })
    return { ...utils, event, key }
  }

  // The shortcut Ctrl+Alt+\\ reaches the page only as the backend's event,
  // "\\" only as a key press: two deliveries are two presses, however close.
  it.each([
    ['"\\", then the shortcut', ['key', 'event']],
    ['the shortcut, then "\\"', ['event', 'key']],
  ])('toggles for each press by either road, even within 300 ms (%s)', async (_name, roads) => {
    const { event, key } = await start()
    const [first, second] = roads
    if (first === 'key') key()
    else event()
    expect(panel()).not.toBeNull()
    await advance(100)
    if (second === 'key') key()
    else event()
    expect(panel()).toBeNull()
  })

  it('toggles twice for two presses by different roads more than 300 ms apart, and for two by one road', async () => {
    const { event, key } = await start()
    key()
    await advance(301)
    event()
    expect(panel()).toBeNull()
    event()
    expect(panel()).not.toBeNull()
    event()
    expect(panel()).toBeNull()
  })

  it('a shortcut that would close the panel asks it first: a panel keeping typed text stays open', async () => {
    let keep = true
    const Guarded = ({ closeCheck }: QuickCapturePanelProps) => {
      if (closeCheck) closeCheck.current = () => !keep
      return <div role="dialog" aria-label="快速记录" />
    }
    const utils = renderApp('/today', { overlays: { QuickCapturePanel: Guarded } })
    await advance()
    act(() => utils.ipc.emit('ctrl-k-pressed'))
    expect(panel()).not.toBeNull()
    act(() => utils.ipc.emit('ctrl-k-pressed'))
    expect(panel()).not.toBeNull()
    keep = false
    act(() => utils.ipc.emit('ctrl-k-pressed'))
    expect(panel()).toBeNull()
  })

  it('opens, never closes, when the shell brought the window forward ("open")', async () => {
    const { ipc } = await start()
    const open = () => act(() => ipc.emit('ctrl-k-pressed', 'open'))
    open()
    expect(panel()).not.toBeNull()
    await advance(301)
    open()
    expect(panel()).not.toBeNull()
    // In front again, a press toggles.
    await advance(301)
    act(() => ipc.emit('ctrl-k-pressed'))
    expect(panel()).toBeNull()
  })

  it('ignores auto-repeat and presses during a composition', async () => {
    const { key } = await start()
    key()
    key({ repeat: true })
    key({ repeat: true })
    expect(panel()).not.toBeNull()
    key({ isComposing: true })
    key({ keyCode: 229 })
    fireEvent.keyDown(document.body, { key: '/', isComposing: true })
    expect(panel()).not.toBeNull()
    expect(screen.queryByRole('dialog', { name: '搜索面板' })).toBeNull()
  })
})

describe('useGlobalShortcut in a browser', () => {
  const field = document.createElement('input')
  const area = document.createElement('textarea')
  const select = document.createElement('select')
  const plain = document.createElement('div')
  const editable = document.createElement('div')
  editable.setAttribute('contenteditable', 'true')
  const checkbox = Object.assign(document.createElement('input'), { type: 'checkbox' })

  const press = (key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {}, target: EventTarget = plain) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    target,
    ...mods,
  })

  it.each([
    ['\\', press('\\'), true],
    ['\\', press('\\', {}, checkbox), true],
    ['\\', press('\\', { ctrlKey: true }), false],
    ['\\', press('\\', { metaKey: true }), false],
    ['\\', press('\\', { altKey: true }), false],
    ['\\', press('\\', {}, field), false],
    ['\\', press('\\', {}, area), false],
    ['\\', press('\\', {}, select), false],
    ['\\', press('\\', {}, editable), false],
    ['\\', press('/'), false],
    ['ctrl+k', press('k', { ctrlKey: true }), true],
    ['ctrl+k', press('K', { metaKey: true }), true],
    ['ctrl+k', press('k', { ctrlKey: true }, field), true],
    ['ctrl+k', press('k'), false],
    ['ctrl+shift+k', press('K', { ctrlKey: true, shiftKey: true }), true],
    ['ctrl+shift+k', press('k', { ctrlKey: true }), false],
    ['Ctrl+J', press('j', { ctrlKey: true }), true],
  ])('combo %j with %o matches: %s', (combo, e, expected) => {
    expect(comboMatches(parseCombo(combo), e)).toBe(expected)
  })

  it('calls the latest callback before other handlers, suppressing the key, and ignores repeats', () => {
    const later = vi.fn()
    window.addEventListener('keydown', later)
    const first = vi.fn()
    const second = vi.fn()
    const { rerender, unmount } = renderHook(({ cb }) => useGlobalShortcut('\\', cb), { initialProps: { cb: first } })
    rerender({ cb: second })
    const ev = new KeyboardEvent('keydown', { key: '\\', bubbles: true, cancelable: true })
    document.body.dispatchEvent(ev)
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '\\', repeat: true, bubbles: true, cancelable: true }))
    expect(first).not.toHaveBeenCalled()
    expect(second).toHaveBeenCalledTimes(1)
    expect(second).toHaveBeenCalledWith('key')
    expect(ev.defaultPrevented).toBe(true)
    expect(later).not.toHaveBeenCalled()
    unmount()
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '\\', bubbles: true }))
    expect(second).toHaveBeenCalledTimes(1)
    window.removeEventListener('keydown', later)
  })

  it('leaves a text field alone for a bare key', () => {
    const cb = vi.fn()
    renderHook(() => useGlobalShortcut('\\', cb))
    render(<input aria-label="字段" />)
    const input = screen.getByRole('textbox', { name: '字段' })
    const ev = new KeyboardEvent('keydown', { key: '\\', bubbles: true, cancelable: true })
    input.dispatchEvent(ev)
    expect(cb).not.toHaveBeenCalled()
    expect(ev.defaultPrevented).toBe(false)
  })
})
