import { act, fireEvent, render, screen } from '@testing-library/react'
import { useState } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { CARET_STILL_EVENT, caretField, redrawCaret, redrawCaretWhenStill } from '../../src/platform/caretStill'
import { createFakeIpc } from '../support/fakeIpc'

/** A field of the page with every focus handler React offers, counting what reaches them. */
function Field({ seen, multiline = false }: { seen: string[]; multiline?: boolean }) {
  const [text, setText] = useState('你好 world')
  const props = {
    'aria-label': 'field',
    value: text,
    onChange: (e: { target: { value: string } }) => {
      seen.push('change')
      setText(e.target.value)
    },
    onFocus: () => seen.push('focus'),
    onBlur: () => seen.push('blur'),
  }
  return (
    <div onFocusCapture={() => seen.push('focus-capture')} onBlurCapture={() => seen.push('blur-capture')}>
      {multiline ? <textarea {...props} /> : <input type="search" {...props} />}
    </div>
  )
}

afterEach(() => {
  delete (window as { __TANDREL_IPC__?: unknown }).__TANDREL_IPC__
  document.body.innerHTML = ''
})

describe('redrawCaret', () => {
  it.each([false, true])('takes the focus back at once, unseen by the page, with the selection where it was (textarea: %s)', (multiline) => {
    const seen: string[] = []
    render(<Field seen={seen} multiline={multiline} />)
    const field = screen.getByLabelText('field') as HTMLInputElement
    act(() => field.focus())
    field.setSelectionRange(2, 5, 'backward')
    seen.length = 0
    const blur = vi.spyOn(field, 'blur')
    const focus = vi.spyOn(field, 'focus')

    expect(redrawCaret(document, false)).toBe(true)

    expect(blur).toHaveBeenCalledTimes(1)
    expect(focus).toHaveBeenCalledTimes(1)
    expect(document.activeElement).toBe(field)
    expect([field.selectionStart, field.selectionEnd, field.selectionDirection]).toEqual([2, 5, 'backward'])
    expect(seen).toEqual([])
    // The page's own focus handling is whole again afterwards.
    act(() => field.blur())
    expect(seen).toEqual(['blur-capture', 'blur'])
  })

  it('leaves a composition of the input method, and a window without the focus, alone', () => {
    const seen: string[] = []
    render(<Field seen={seen} />)
    const field = screen.getByLabelText('field') as HTMLInputElement
    act(() => field.focus())
    const blur = vi.spyOn(field, 'blur')
    expect(redrawCaret(document, true)).toBe(false)
    const hasFocus = vi.spyOn(document, 'hasFocus').mockReturnValue(false)
    expect(redrawCaret(document, false)).toBe(false)
    hasFocus.mockRestore()
    expect(blur).not.toHaveBeenCalled()
    expect(document.activeElement).toBe(field)
  })

  it('touches only fields that show a caret the user can type at', () => {
    const cases: [string, boolean][] = [
      ['<input type="text">', true],
      ['<input type="email">', true],
      ['<input>', true],
      ['<textarea></textarea>', true],
      ['<input type="checkbox">', false],
      ['<input type="date">', false],
      ['<input type="text" readonly>', false],
      ['<textarea disabled></textarea>', false],
      ['<button>ok</button>', false],
      ['<div contenteditable="true"></div>', false],
    ]
    for (const [html, shows] of cases) {
      document.body.innerHTML = html
      expect(caretField(document.body.firstElementChild) !== null, html).toBe(shows)
    }
    expect(caretField(null)).toBeNull()
  })
})

describe('redrawCaretWhenStill', () => {
  it("draws the caret anew at the shell's event, never in the middle of a composition", async () => {
    const ipc = createFakeIpc()
    window.__TANDREL_IPC__ = ipc
    const seen: string[] = []
    render(<Field seen={seen} />)
    const field = screen.getByLabelText('field') as HTMLInputElement
    act(() => field.focus())
    const blur = vi.spyOn(field, 'blur')
    const stop = await redrawCaretWhenStill()

    fireEvent.compositionStart(field)
    ipc.emit(CARET_STILL_EVENT, {})
    expect(blur).not.toHaveBeenCalled()
    fireEvent.compositionEnd(field)
    ipc.emit(CARET_STILL_EVENT, {})
    expect(blur).toHaveBeenCalledTimes(1)
    expect(document.activeElement).toBe(field)

    stop()
    expect(ipc.listeners.get(CARET_STILL_EVENT)?.size ?? 0).toBe(0)
    ipc.emit(CARET_STILL_EVENT, {})
    expect(blur).toHaveBeenCalledTimes(1)
  })

  it('does nothing outside the desktop shell', async () => {
    const stop = await redrawCaretWhenStill()
    expect(() => stop()).not.toThrow()
  })
})
