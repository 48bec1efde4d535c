import { act, fireEvent, screen, waitFor } from '@testing-library/react'
import { EditorView } from '@codemirror/view'
import userEvent from '@testing-library/user-event'
import { describe, expect, it } from 'vitest'
import { routes } from '../../../src/routes-config'
import { note } from '../../support/records'
import { renderApp } from '../../support/renderApp'
import '../../support/codemirror-jsdom'

// The note page left open while a sync pass brings another device's change
// of the same note: what the pass brought is taken in, also while the user
// types, and the next save carries both.

type Input = { title?: string; body?: string; entity_links?: unknown[]; base_body?: string }

function openNote(body: string) {
  const state = {
    note: { ...note('n1', { title: '周会', body }) } as Record<string, unknown> | null,
    links: [] as unknown[],
    mergedAnswer: null as string | null,
  }
  const app = renderApp('/notes/n1', {
    table: routes,
    handlers: {
      get_note: () => state.note,
      list_note_entities: () => state.links,
      note_link_candidates: { items: [], total: 0 },
      list_contacts: [[], false],
      list_projects: [],
      list_events: [],
      list_actions: [],
      list_interactions: [],
      update_note: (a: { input: Input }) => {
        if (!state.note) return null
        // The backend merges a save with a body stored since its base (the
        // answer the merge gives in the case below).
        const { base_body: base, ...input } = a.input
        if (base !== undefined && state.note.body !== base && state.mergedAnswer) input.body = state.mergedAnswer
        state.note = { ...state.note, ...input }
        if (a.input.entity_links) state.links = a.input.entity_links
        return state.note
      },
    },
  })
  return { ...app, state }
}

const editorView = async () => {
  await waitFor(() => expect(document.querySelector('.cm-editor')).not.toBeNull(), { timeout: 10_000 })
  return EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!
}
const typeAt = (view: EditorView, at: number, text: string) =>
  act(() => view.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length }, userEvent: 'input.type' }))
const save = () => fireEvent.keyDown(window, { key: 's', ctrlKey: true })
const savedBodies = (ipc: { callsOf: (c: string) => Record<string, unknown>[] }) => ipc.callsOf('update_note').map((a) => (a.input as Input).body)

describe('the note page across a sync pass', () => {
  it('takes in a paragraph written on another device while the user types, and saves both', async () => {
    const { ipc, state } = openNote('第一段\n\n第二段\n')
    await userEvent.click(await screen.findByRole('tab', { name: '编辑' }, { timeout: 10_000 }))
    const view = await editorView()
    typeAt(view, view.state.doc.length, '我刚写的一行\n')
    // Another device added a paragraph at the top and linked a contact.
    state.note = { ...state.note!, body: '另一台设备的段落\n\n第一段\n\n第二段\n', updated_at: '2026-01-02T00:00:00.000Z' }
    state.links = [{ entity_type: 'contact', entity_id: 'c1' }]
    ipc.emit('tandrel:sync-changed', { kinds: ['note', 'note_entity'] })
    await waitFor(() => expect(view.state.doc.toString()).toBe('另一台设备的段落\n\n第一段\n\n第二段\n我刚写的一行\n'))
    // The caret stays after what the user typed, and typing goes on there.
    expect(view.state.selection.main.head).toBe(view.state.doc.length)
    typeAt(view, view.state.doc.length, '再写一行')
    act(() => save())
    await waitFor(() => expect(savedBodies(ipc)).toContain('另一台设备的段落\n\n第一段\n\n第二段\n我刚写的一行\n再写一行'))
    expect(ipc.callsOf('update_note').at(-1)).toMatchObject({ input: { entity_links: [{ entity_type: 'contact', entity_id: 'c1' }] } })
    expect(screen.queryByText(/另一台设备也改了/)).toBeNull()
  }, 60_000)

  it('keeps both versions of a line both devices changed, and says so', async () => {
    const { ipc, state } = openNote('开头\n约在周三\n结尾\n')
    await userEvent.click(await screen.findByRole('tab', { name: '编辑' }, { timeout: 10_000 }))
    const view = await editorView()
    typeAt(view, '开头\n约在周三'.length, '下午')
    state.note = { ...state.note!, body: '开头\n约在周四\n结尾\n' }
    ipc.emit('tandrel:sync-changed', { kinds: ['note'] })
    expect(await screen.findByText(/另一台设备也改了正文的同一处（1 处）/, {}, { timeout: 10_000 })).toBeInTheDocument()
    // The editor takes the merged text as the page draws the notice, or just after.
    await waitFor(() => expect(view.state.doc.toString()).toBe('开头\n约在周三下午\n约在周四\n结尾\n'))
    act(() => save())
    await waitFor(() => expect(savedBodies(ipc)).toContain('开头\n约在周三下午\n约在周四\n结尾\n'))
  }, 60_000)

  it('takes in a pass with nothing typed without saving, and a note deleted elsewhere is said to be gone', async () => {
    const { ipc, state } = openNote('正文\n')
    const title = await screen.findByRole('textbox', { name: '标题' }, { timeout: 10_000 })
    state.note = { ...state.note!, title: '周会（改期）' }
    ipc.emit('tandrel:sync-changed', { kinds: ['note'] })
    await waitFor(() => expect(title).toHaveValue('周会（改期）'))
    expect(ipc.callsOf('update_note')).toHaveLength(0)
    fireEvent.change(title, { target: { value: '周会（取消）' } })
    state.note = null
    ipc.emit('tandrel:sync-changed', { kinds: ['note'] })
    expect(await screen.findByText('这条笔记已被删除，修改尚未保存。', {}, { timeout: 10_000 })).toBeInTheDocument()
    expect(screen.getByRole('button', { name: '另存为新笔记' })).toBeInTheDocument()
    expect(title).toHaveValue('周会（取消）')
  }, 60_000)

  it('names the text a save started from, so a pass stored while the save was on its way is merged, and shows the merge', async () => {
    const { ipc, state } = openNote('第一段\n')
    await userEvent.click(await screen.findByRole('tab', { name: '编辑' }, { timeout: 10_000 }))
    const view = await editorView()
    typeAt(view, view.state.doc.length, '打的字\n')
    // The pass stores another device's paragraph; its word to the page has
    // not come yet when the save goes out.
    state.note = { ...state.note!, body: '另一台设备的段落\n\n第一段\n', updated_at: '2026-01-02T00:00:00.000Z' }
    state.mergedAnswer = '另一台设备的段落\n\n第一段\n打的字\n'
    act(() => save())
    await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(1))
    expect(ipc.callsOf('update_note')[0]).toMatchObject({ input: { body: '第一段\n打的字\n', base_body: '第一段\n' } })
    ipc.emit('tandrel:sync-changed', { kinds: ['note'] })
    await waitFor(() => expect(view.state.doc.toString()).toBe('另一台设备的段落\n\n第一段\n打的字\n'))
    // The next save starts from the merged text.
    typeAt(view, view.state.doc.length, '再写')
    act(() => save())
    await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(2))
    expect(ipc.callsOf('update_note')[1]).toMatchObject({
      input: { body: '另一台设备的段落\n\n第一段\n打的字\n再写', base_body: '另一台设备的段落\n\n第一段\n打的字\n' },
    })
  }, 60_000)

  it('shows the same notice when the backend kept both versions of a place in a save', async () => {
    const { ipc, state } = openNote('开头\n约在周三\n结尾\n')
    await userEvent.click(await screen.findByRole('tab', { name: '编辑' }, { timeout: 10_000 }))
    const view = await editorView()
    typeAt(view, '开头\n约在周三'.length, '下午')
    // The pass's text is stored, its word to the page not come yet; the
    // backend merges the save with it and keeps both versions of the line.
    state.note = { ...state.note!, body: '开头\n约在周四\n结尾\n' }
    state.mergedAnswer = '开头\n约在周三下午\n约在周四\n结尾\n'
    const answer = ipc.handlers.update_note
    ipc.handlers.update_note = (a) => ({ ...(answer(a) as object), text_merge: 'both_kept' })
    act(() => save())
    expect(await screen.findByText(/另一台设备也改了正文的同一处：两边的文字都已保留/, {}, { timeout: 10_000 })).toBeInTheDocument()
    await waitFor(() => expect(view.state.doc.toString()).toBe('开头\n约在周三下午\n约在周四\n结尾\n'))
  }, 60_000)
})
