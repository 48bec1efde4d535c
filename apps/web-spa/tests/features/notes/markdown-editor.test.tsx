import { act, fireEvent, render, screen, within } from '@testing-library/react'
import { redo, undo, undoDepth } from '@codemirror/commands'
import { EditorSelection } from '@codemirror/state'
import { syntaxTree } from '@codemirror/language'
import type { EditorView } from '@codemirror/view'
import { createRef } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  LARGE_TEXT_CHARS,
  LARGE_TEXT_PAUSE_MS,
  MarkdownEditor,
  PLAIN_TEXT_CHARS,
  type MarkdownEditorHandle,
} from '../../../src/features/notes/MarkdownEditor'
import { flushPendingEdits } from '../../../src/features/notes/pendingEdits'
import '../../support/codemirror-jsdom'

function mount(value: string) {
  const onChange = vi.fn()
  const ref = createRef<MarkdownEditorHandle>()
  const utils = render(<MarkdownEditor ref={ref} value={value} onChange={onChange} />)
  const view = () => ref.current!.getView()!
  const rerender = (next: string) => utils.rerender(<MarkdownEditor ref={ref} value={next} onChange={onChange} />)
  return { ...utils, onChange, view, rerender }
}

/** A change as typing makes it. */
function type(view: EditorView, text: string, at = view.state.selection.main.head) {
  act(() => view.dispatch({ changes: { from: at, insert: text }, selection: EditorSelection.cursor(at + text.length), userEvent: 'input.type' }))
}

/** Runs an editor command as a key binding would; its answer says whether it did anything. */
function run(view: EditorView, command: (v: EditorView) => boolean): boolean {
  let done = false
  act(() => {
    done = command(view)
  })
  return done
}

const host = () => document.querySelector('.md-editor-host') as HTMLElement

describe('MarkdownEditor: text replaced from outside', () => {
  it('is no edit: no onChange, a fresh undo history, and typing afterwards undoes only to the new text', () => {
    const { onChange, view, rerender } = mount('第一篇')
    type(view(), '。', 3)
    expect(onChange).toHaveBeenLastCalledWith('第一篇。')
    expect(undoDepth(view().state)).toBe(1)
    onChange.mockClear()

    rerender('第二篇')
    expect(view().state.doc.toString()).toBe('第二篇')
    expect(onChange).not.toHaveBeenCalled()
    expect(undoDepth(view().state)).toBe(0)
    // Ctrl+Z has nothing to bring back: never the previous document.
    expect(run(view(), undo)).toBe(false)
    expect(view().state.doc.toString()).toBe('第二篇')

    type(view(), '！', 3)
    expect(onChange).toHaveBeenCalledTimes(1)
    expect(run(view(), undo)).toBe(true)
    expect(view().state.doc.toString()).toBe('第二篇')
    expect(run(view(), undo)).toBe(false)
    expect(run(view(), redo)).toBe(true)
    expect(view().state.doc.toString()).toBe('第二篇！')
  })

  it('keeps the text and history when the same value comes back from the page', () => {
    const { onChange, view, rerender } = mount('a')
    type(view(), 'b', 1)
    expect(onChange).toHaveBeenLastCalledWith('ab')
    rerender('ab') // the page echoes what the editor reported
    expect(undoDepth(view().state)).toBe(1)
    expect(onChange).toHaveBeenCalledTimes(1)
  })

  it('updates the counters for the new text without an edit', () => {
    const { rerender } = mount('一二')
    expect(screen.getByLabelText('字数统计')).toHaveTextContent('中文 2')
    rerender('一二三四五')
    expect(screen.getByLabelText('字数统计')).toHaveTextContent('中文 5')
  })
})

describe('MarkdownEditor: selection toolbar', () => {
  it('shows for a selection on mouse release and wraps it', () => {
    const { view, onChange } = mount('你好 世界')
    expect(screen.queryByRole('toolbar', { name: '选区格式' })).toBeNull()
    act(() => view().dispatch({ selection: EditorSelection.range(3, 5) }))
    fireEvent.mouseUp(host())
    const bubble = screen.getByRole('toolbar', { name: '选区格式' })
    expect(within(bubble).getAllByRole('button').map((b) => b.getAttribute('aria-label'))).toEqual([
      '加粗 Ctrl+B',
      '斜体 Ctrl+I',
      '删除线 Ctrl+Shift+X',
      '行内代码 Ctrl+Shift+E',
      '链接 Ctrl+K',
      '二级标题',
    ])
    fireEvent.click(within(bubble).getByRole('button', { name: '加粗 Ctrl+B' }))
    expect(onChange).toHaveBeenLastCalledWith('你好 **世界**')
    expect(screen.queryByRole('toolbar', { name: '选区格式' })).toBeNull()
  })

  it('hides again when the selection collapses, and never shows read-only', () => {
    const { view, rerender } = mount('abc def')
    act(() => view().dispatch({ selection: EditorSelection.range(0, 3) }))
    fireEvent.keyUp(host(), { key: 'ArrowRight', shiftKey: true })
    expect(screen.getByRole('toolbar', { name: '选区格式' })).toBeInTheDocument()
    act(() => view().dispatch({ selection: EditorSelection.cursor(2) }))
    fireEvent.keyUp(host(), { key: 'ArrowLeft' })
    expect(screen.queryByRole('toolbar', { name: '选区格式' })).toBeNull()
    rerender('abc def')
    const ref = createRef<MarkdownEditorHandle>()
    render(<MarkdownEditor ref={ref} value="只读 文本" onChange={() => undefined} readOnly />)
    act(() => ref.current!.getView()!.dispatch({ selection: EditorSelection.range(0, 2) }))
    fireEvent.mouseUp(document.querySelectorAll('.md-editor-host')[1])
    expect(screen.queryByRole('toolbar', { name: '选区格式' })).toBeNull()
  })
})

describe('MarkdownEditor: slash menu', () => {
  const menu = () => screen.queryByRole('listbox', { name: '插入' })
  const options = () => within(menu()!).getAllByRole('option')

  it('opens after "/" at a line start, narrows by the typed key, and inserts the chosen block with Enter', () => {
    const { view, onChange } = mount('')
    type(view(), '/')
    fireEvent.keyUp(host(), { key: '/' })
    expect(options()).toHaveLength(17)
    expect(options()[0]).toHaveAttribute('aria-selected', 'true')
    type(view(), 'h')
    fireEvent.keyUp(host(), { key: 'h' })
    // Keys containing the query: the three headings and "check".
    expect(options().map((o) => o.textContent)).toEqual(['一级标题', '二级标题', '三级标题', '待办'])
    for (let i = 0; i < 4; i++) fireEvent.keyDown(host(), { key: 'ArrowDown' })
    expect(options()[0]).toHaveAttribute('aria-selected', 'true')
    fireEvent.keyDown(host(), { key: 'ArrowUp' })
    fireEvent.keyDown(host(), { key: 'ArrowUp' })
    expect(options()[2]).toHaveAttribute('aria-selected', 'true')
    fireEvent.keyDown(host(), { key: 'Enter' })
    expect(onChange).toHaveBeenLastCalledWith('### 标题\n')
    expect(menu()).toBeNull()
  })

  it('picks by click, closes on Escape, and does not open inside a word or during composition', () => {
    const { view, onChange } = mount('see a/b')
    act(() => view().dispatch({ selection: EditorSelection.cursor(7) }))
    fireEvent.keyUp(host(), { key: 'b' })
    expect(menu()).toBeNull()

    type(view(), ' /ta', 7)
    fireEvent.keyUp(host(), { key: 'a' })
    expect(options().map((o) => o.textContent)).toEqual(['表格'])
    // Enter inside an input method composition belongs to the composition.
    fireEvent.keyDown(host(), { key: 'Enter', isComposing: true })
    expect(menu()).not.toBeNull()
    fireEvent.keyDown(host(), { key: 'Escape' })
    fireEvent.keyUp(host(), { key: 'Escape' })
    expect(menu()).toBeNull()

    type(view(), 'b')
    fireEvent.keyUp(host(), { key: 'b' })
    fireEvent.click(within(menu()!).getByRole('option', { name: '表格' }))
    const text = onChange.mock.lastCall![0] as string
    expect(text.startsWith('see a/b |')).toBe(true)
    expect(text).not.toContain('/tab')
    expect(menu()).toBeNull()
  })
})

describe('MarkdownEditor: Tab and leaving by keyboard', () => {
  const hint = () => screen.queryByRole('status')
  const content = () => document.querySelector('.cm-content') as HTMLElement

  it('tells a keyboard user how to leave, and says nothing to a mouse user until Tab', () => {
    const { view, onChange } = mount('正文')
    fireEvent.keyDown(document.body, { key: 'Tab' })
    act(() => content().focus())
    expect(hint()).toHaveTextContent('按 Esc 再按 Tab 离开编辑器')
    act(() => content().blur())
    expect(hint()).toBeNull()

    fireEvent.pointerDown(content())
    fireEvent.mouseDown(content())
    act(() => content().focus())
    expect(hint()).toBeNull()
    // Tab indents, and from then on the way out is shown.
    expect(fireEvent.keyDown(content(), { key: 'Tab', keyCode: 9 })).toBe(false)
    expect(view().state.doc.toString()).not.toBe('正文')
    expect(onChange).toHaveBeenCalledTimes(1)
    expect(hint()).toHaveTextContent('按 Esc 再按 Tab 离开编辑器')
  })

  it('lets Tab leave right after Escape, changing nothing', () => {
    const { view, onChange } = mount('正文')
    act(() => content().focus())
    fireEvent.keyDown(content(), { key: 'Escape', keyCode: 27 })
    // Not taken by the editor: the browser moves the focus on.
    expect(fireEvent.keyDown(content(), { key: 'Tab', keyCode: 9 })).toBe(true)
    expect(view().state.doc.toString()).toBe('正文')
    expect(onChange).not.toHaveBeenCalled()
  })
})

describe('MarkdownEditor: a large text reaches the page after a pause', () => {
  afterEach(() => vi.useRealTimers())
  const big = '段落\n\n'.repeat(Math.ceil(LARGE_TEXT_CHARS / 4))

  function mountLarge() {
    vi.useFakeTimers()
    const onChange = vi.fn()
    const onEdit = vi.fn()
    const ref = createRef<MarkdownEditorHandle>()
    const props = { ref, onChange, onEdit }
    const utils = render(<MarkdownEditor {...props} value={big} />)
    const view = () => ref.current!.getView()!
    const rerender = (next: string) => utils.rerender(<MarkdownEditor {...props} value={next} />)
    return { ...utils, onChange, onEdit, view, rerender }
  }

  it('reports each change at once through onEdit and hands over the final text once typing pauses', () => {
    const { onChange, onEdit, view } = mountLarge()
    type(view(), '甲', 0)
    act(() => vi.advanceTimersByTime(LARGE_TEXT_PAUSE_MS - 50))
    type(view(), '乙')
    act(() => vi.advanceTimersByTime(LARGE_TEXT_PAUSE_MS - 50))
    expect(onEdit).toHaveBeenCalledTimes(2)
    expect(onChange).not.toHaveBeenCalled()
    act(() => vi.advanceTimersByTime(50))
    expect(onChange).toHaveBeenCalledTimes(1)
    expect(onChange).toHaveBeenLastCalledWith(`甲乙${big}`)
    expect(screen.getByLabelText('字数统计')).toHaveTextContent(`字符 ${big.length + 2}`)
  })

  it.each([
    ['flushPendingEdits()', () => act(() => flushPendingEdits())],
    ['the editor going away', (u: { unmount: () => void }) => u.unmount()],
  ])('hands the latest text over at once on %s, and only once', (_, how) => {
    const utils = mountLarge()
    type(utils.view(), '丙', 0)
    how(utils)
    expect(utils.onChange).toHaveBeenCalledTimes(1)
    expect(utils.onChange).toHaveBeenLastCalledWith(`丙${big}`)
    act(() => vi.advanceTimersByTime(LARGE_TEXT_PAUSE_MS * 2))
    act(() => flushPendingEdits())
    expect(utils.onChange).toHaveBeenCalledTimes(1)
  })

  it('keeps typing that waits to be handed out when the page echoes its older text', () => {
    const { onChange, view, rerender } = mountLarge()
    type(view(), '一', 0)
    act(() => vi.advanceTimersByTime(LARGE_TEXT_PAUSE_MS))
    type(view(), '二', 1)
    rerender(`一${big}`) // the page renders the text it got, after the second key
    expect(view().state.doc.sliceString(0, 2)).toBe('一二')
    expect(undoDepth(view().state)).toBe(1)
    act(() => vi.advanceTimersByTime(LARGE_TEXT_PAUSE_MS))
    expect(onChange).toHaveBeenLastCalledWith(`一二${big}`)
  })

  it('lets a text replaced from outside win over typing not handed out yet', () => {
    const { onChange, view, rerender } = mountLarge()
    type(view(), '旧', 0)
    rerender('另一篇')
    act(() => vi.advanceTimersByTime(LARGE_TEXT_PAUSE_MS * 2))
    act(() => flushPendingEdits())
    expect(onChange).not.toHaveBeenCalled()
    expect(view().state.doc.toString()).toBe('另一篇')
  })

  it('hands a text that shrinks below the bound over at once', () => {
    const { onChange, view } = mountLarge()
    act(() => view().dispatch({ changes: { from: 0, to: view().state.doc.length, insert: '短' }, userEvent: 'delete' }))
    expect(onChange).toHaveBeenLastCalledWith('短')
  })
})

describe('MarkdownEditor: a very long text is edited as plain text', () => {
  // Short lines with no blank line between them: one paragraph, read again whole at every key.
  const long = '短句。\n'.repeat(Math.ceil(PLAIN_TEXT_CHARS / 4) + 1)

  it('reads Markdown up to the bound only, says so past it, and reads it again once the text is short', () => {
    const { view, rerender } = mount('# 标题\n\n正文')
    expect(syntaxTree(view().state).length).toBeGreaterThan(0)
    expect(screen.queryByRole('note')).toBeNull()
    rerender(long)
    expect(view().state.doc.length).toBeGreaterThan(PLAIN_TEXT_CHARS)
    expect(syntaxTree(view().state).length).toBe(0)
    expect(screen.getByRole('note')).toHaveTextContent('文本超过 500,000 个字符：按纯文本编辑，不做 Markdown 高亮与实时预览（内容与保存不受影响）。')
    // Typing in it goes on without a reading of the whole text.
    type(view(), '再加一句', view().state.doc.length)
    expect(syntaxTree(view().state).length).toBe(0)
    rerender('# 短了')
    expect(screen.queryByRole('note')).toBeNull()
    expect(syntaxTree(view().state).length).toBeGreaterThan(0)
  })
})
