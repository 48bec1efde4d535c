import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { QueryClientProvider } from '@tanstack/react-query'
import { createMemoryRouter, RouterProvider, useLocation } from 'react-router'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { AdapterProvider } from '../../src/lib/adapter'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { NoteDetail, NoteNew } from '../../src/routes/NoteDetail'
import NotesList from '../../src/routes/NotesList'
import { contact, createFakeIpc, LOCAL_USER } from '../support/fakeIpc'
import { testQueryClient } from '../support/renderApp'
import '../support/codemirror-jsdom'

function Where() {
  const loc = useLocation()
  return <output aria-label="地址">{loc.pathname + loc.search}</output>
}

const noteRec = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  user_id: 'local-default',
  title: `标题${id}`,
  body: `正文${id}`,
  archived_at: null,
  created_at: '2026-01-01T00:00:00.000Z',
  updated_at: new Date().toISOString(),
  deleted_at: null,
  imported_from: null,
  imported_at: null,
  ...extra,
})

const ROSTERS = {
  list_contacts: [[contact('c1', { nickname: '老王' })], false],
  list_projects: [],
  list_events: [],
  list_actions: [],
  list_interactions: [],
}

function mount(at: string, handlers: Record<string, unknown>) {
  const ipc = createFakeIpc({ get_local_user: LOCAL_USER, ...ROSTERS, ...handlers })
  const router = createMemoryRouter(
    [
      { path: '/notes', element: <><NotesList /><Where /></> },
      { path: '/notes/new', element: <><NoteNew /><Where /></> },
      { path: '/notes/:id', element: <><NoteDetail /><Where /></> },
      { path: '*', element: <Where /> },
    ],
    { initialEntries: [at] },
  )
  render(
    <QueryClientProvider client={testQueryClient()}>
      <AdapterProvider value={new DesktopAdapter(ipc)}>
        <RouterProvider router={router} />
      </AdapterProvider>
    </QueryClientProvider>,
  )
  return { ipc, router }
}

afterEach(() => vi.useRealTimers())

describe('NoteDetail', () => {
  it('opens in preview without saving, and saves once 3 s after the last change', async () => {
    const { ipc } = mount('/notes/n1', {
      get_note: noteRec('n1', { body: '# 头\n正文' }),
      list_note_entities: [{ entity_type: 'contact', entity_id: 'c1' }],
      update_note: (a: { input: Record<string, unknown> }) => noteRec('n1', { title: a.input.title, body: a.input.body }),
    })
    const title = await screen.findByRole('textbox', { name: '标题' })
    expect(screen.getByRole('tab', { name: '预览' })).toHaveAttribute('aria-selected', 'true')
    expect(await screen.findByRole('heading', { name: '头' })).toBeInTheDocument()
    expect(await screen.findByText('老王')).toBeInTheDocument()
    expect(screen.getByRole('status', { name: '保存状态' })).toHaveTextContent('未修改')
    vi.useFakeTimers({ shouldAdvanceTime: true })
    fireEvent.change(title, { target: { value: '新' } })
    fireEvent.change(title, { target: { value: '新标题' } })
    await act(async () => vi.advanceTimersByTime(2900))
    expect(ipc.callsOf('update_note')).toHaveLength(0)
    await act(async () => vi.advanceTimersByTime(200))
    await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(1))
    expect(ipc.callsOf('update_note')[0]).toMatchObject({
      input: { id: 'n1', title: '新标题', body: '# 头\n正文', entity_links: [{ entity_type: 'contact', entity_id: 'c1' }] },
    })
    await waitFor(() => expect(screen.getByRole('status', { name: '保存状态' })).toHaveTextContent('已保存'))
  })
})

describe('NoteDetail failures and keys', () => {
  it('treats a null answer as a note deleted elsewhere, keeps the edits and saves them as a new note', async () => {
    const { ipc } = mount('/notes/n1', {
      get_note: noteRec('n1'),
      list_note_entities: [],
      update_note: null,
      create_note: noteRec('n2'),
    })
    const title = await screen.findByRole('textbox', { name: '标题' })
    fireEvent.change(title, { target: { value: '改过的标题' } })
    fireEvent.keyDown(window, { key: 's', ctrlKey: true })
    expect(await screen.findByText('这条笔记已被删除，修改尚未保存。')).toBeInTheDocument()
    expect(screen.getByRole('status', { name: '保存状态' })).toHaveTextContent('保存失败')
    expect(title).toHaveValue('改过的标题')
    expect(ipc.callsOf('update_note')).toHaveLength(1)
    await userEvent.click(screen.getByRole('button', { name: '另存为新笔记' }))
    await waitFor(() => expect(screen.getByLabelText('地址')).toHaveTextContent('/notes/n2'))
    expect(ipc.callsOf('create_note')[0]).toMatchObject({ input: { title: '改过的标题', body: '正文n1' } })
  })

  it('cycles the mode with Ctrl+E and ignores it with Shift', async () => {
    mount('/notes/n1', { get_note: noteRec('n1'), list_note_entities: [] })
    await screen.findByRole('textbox', { name: '标题' })
    const selected = () => screen.getAllByRole('tab', { selected: true }).map((t) => t.textContent)
    expect(selected()).toContain('预览')
    fireEvent.keyDown(window, { key: 'e', ctrlKey: true })
    expect(selected()).toContain('编辑')
    fireEvent.keyDown(window, { key: 'E', ctrlKey: true, shiftKey: true })
    expect(selected()).toContain('编辑')
    fireEvent.keyDown(window, { key: 'e', ctrlKey: true })
    expect(selected()).toContain('分屏')
  })
})

describe('NoteNew', () => {
  it('refuses a blank note, then creates with the trimmed title and opens it', async () => {
    const { ipc } = mount('/notes/new?link_contact=c1', {
      create_note: noteRec('n9'),
      get_note: noteRec('n9', { body: '| a | b |\n|---|---|\n| 1 | 2 |\n' }),
      list_note_entities: [],
    })
    await userEvent.click(await screen.findByRole('button', { name: '保存' }))
    expect(screen.getByRole('alert')).toHaveTextContent('标题或正文不能为空')
    expect(ipc.callsOf('create_note')).toHaveLength(0)
    await userEvent.type(screen.getByRole('textbox', { name: '标题' }), '  周会  ')
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(screen.getByLabelText('地址')).toHaveTextContent('/notes/n9'))
    expect(ipc.callsOf('create_note')[0]).toMatchObject({
      input: { title: '周会', body: '', entity_links: [{ entity_type: 'contact', entity_id: 'c1' }] },
    })
    expect(await screen.findByRole('table')).toBeInTheDocument()
  })
})
