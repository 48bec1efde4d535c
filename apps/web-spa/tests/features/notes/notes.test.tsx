import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { EditorView } from '@codemirror/view'
import userEvent from '@testing-library/user-event'
import { QueryClientProvider } from '@tanstack/react-query'
import { createMemoryRouter, RouterProvider, useLocation } from 'react-router'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { LARGE_TEXT_CHARS, LARGE_TEXT_PAUSE_MS } from '../../../src/features/notes/MarkdownEditor'
import { AdapterProvider } from '../../../src/lib/adapter'
import { DesktopAdapter } from '../../../src/lib/adapter/desktop'
import { NoteDetail } from '../../../src/features/notes/NoteDetail'
import { NoteNew } from '../../../src/features/notes/NoteNew'
import NotesList from '../../../src/features/notes/NotesList'
import { contact, createFakeIpc, fail, LOCAL_USER } from '../../support/fakeIpc'
import { note } from '../../support/records'
import type { Note } from '../../../src/types'
import { renderApp, testQueryClient } from '../../support/renderApp'
import { routes } from '../../../src/routes-config'
import '../../support/codemirror-jsdom'
import { endKeepingUnsaved, quitCheck, saveUnsaved } from '../../../src/platform/flush'
import { holdClock, pass, until } from '../../support/stillClock'

function Where() {
  const loc = useLocation()
  return <output aria-label="地址">{loc.pathname + loc.search}</output>
}

const noteRec = (id: string, extra: Record<string, unknown> = {}) =>
  note(id, { updated_at: new Date().toISOString(), ...(extra as Partial<Note>) })

/**
 * A note's row in a list by its exact title: a row's name also holds its
 * age ("39分钟前"), which a pattern on the title alone can match in another row.
 */
const noteRowNamed = (title: string) => (_name: string, el: Element) =>
  el.querySelector('.note-list-item__title')?.textContent === title

const ROSTERS = {
  get_contact: (a: { id: string }) => (a.id === 'c1' ? contact('c1', { nickname: '老王' }) : null),
  note_link_candidates: { items: [], total: 0 },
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

  it('a note whose last save failed counts as unsaved input at quit, saves on 保存, and is kept at an end that cannot ask', async () => {
    let full = true
    mount('/notes/n1', {
      get_note: noteRec('n1', { title: '旧标题', body: '正文' }),
      list_note_entities: [],
      update_note: (a: { input: Record<string, unknown> }) => {
        if (full) throw '磁盘已满：没有空间写入'
        return noteRec('n1', a.input)
      },
      find_recovery_copy: null,
      drop_recovery_copy: null,
    })
    const title = await screen.findByRole('textbox', { name: '标题' })
    expect((await quitCheck()).unsaved).toBe(0)
    fireEvent.change(title, { target: { value: '没存上的标题' } })
    fireEvent.keyDown(window, { key: 's', ctrlKey: true })
    await waitFor(() => expect(screen.getByRole('status', { name: '保存状态' })).toHaveTextContent('保存失败'))
    expect(await act(() => quitCheck())).toEqual({ unsaved: 1, can_save: true })
    expect(await act(() => endKeepingUnsaved())).toEqual({
      copies: [
        {
          key: 'note:n1',
          text: JSON.stringify({ title: '没存上的标题', body: '正文', links: [], base: { title: '旧标题', body: '正文', links: [] } }),
        },
      ],
    })
    expect(await act(() => saveUnsaved())).toBe(false)
    full = false
    expect(await act(() => saveUnsaved())).toBe(true)
    await waitFor(() => expect(screen.getByRole('status', { name: '保存状态' })).toHaveTextContent('已保存'))
    expect((await quitCheck()).unsaved).toBe(0)
  })

  it("offers a note's kept text back when the note opens, unsaved until it saves", async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const { ipc } = mount('/notes/n1', {
      get_note: noteRec('n1', { title: '旧标题', body: '正文' }),
      list_note_entities: [],
      update_note: (a: { input: Record<string, unknown> }) => noteRec('n1', a.input),
      find_recovery_copy: { key: 'note:n1', saved_at: '2026-12-14T07:02:00.000Z', text: JSON.stringify({ title: '没存上的标题', body: '正文\n多一行', links: [] }) },
      drop_recovery_copy: null,
    })
    await waitFor(() => expect(screen.getByRole('textbox', { name: '标题' })).toHaveValue('没存上的标题'))
    await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(1), { timeout: 6000 })
    expect(ipc.callsOf('update_note')[0]).toMatchObject({ input: { id: 'n1', title: '没存上的标题', body: '正文\n多一行' } })
    expect(ipc.callsOf('drop_recovery_copy')).toHaveLength(1)
  }, 20_000)

  it('puts a kept text back on top of what a pass stored since it was typed', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const { ipc } = mount('/notes/n1', {
      get_note: noteRec('n1', { title: '旧标题', body: '另一台设备的开头\n正文\n' }),
      list_note_entities: [],
      update_note: (a: { input: Record<string, unknown> }) => noteRec('n1', a.input),
      find_recovery_copy: {
        key: 'note:n1',
        saved_at: '2026-12-14T07:02:00.000Z',
        text: JSON.stringify({ title: '旧标题', body: '正文\n多一行\n', links: [], base: { title: '旧标题', body: '正文\n', links: [] } }),
      },
      drop_recovery_copy: null,
    })
    await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(1), { timeout: 6000 })
    expect(ipc.callsOf('update_note')[0]).toMatchObject({ input: { body: '另一台设备的开头\n正文\n多一行\n' } })
  }, 20_000)

  it('offers no kept text the stored note already holds', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    const { ipc } = mount('/notes/n1', {
      get_note: noteRec('n1', { title: '旧标题', body: '正文\n多一行\n' }),
      list_note_entities: [],
      find_recovery_copy: {
        key: 'note:n1',
        saved_at: '2026-12-14T07:02:00.000Z',
        text: JSON.stringify({ title: '旧标题', body: '正文\n多一行\n', links: [], base: { title: '旧标题', body: '正文\n', links: [] } }),
      },
      drop_recovery_copy: null,
    })
    await waitFor(() => expect(ipc.callsOf('drop_recovery_copy')).toHaveLength(1))
    expect(confirm).not.toHaveBeenCalled()
  })

  it('says where the note was exported in words, without field names', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const { ipc } = mount('/notes/n1', {
      get_note: noteRec('n1'),
      list_note_entities: [],
      update_note: (a: { input: Record<string, unknown> }) => noteRec('n1', a.input),
      save_md_dialog: '/home/u/标题n1.md',
      md_export_note_as_md: null,
    })
    await userEvent.click(await screen.findByRole('button', { name: '导出 .md' }))
    await waitFor(() => expect(alert).toHaveBeenCalled())
    expect(ipc.callsOf('md_export_note_as_md')).toHaveLength(1)
    const said = String(alert.mock.calls[0][0])
    expect(said).toContain('已导出到：\n/home/u/标题n1.md')
    expect(said).not.toMatch(/mtime|imported_at/)
  })

  it('shows the one missing-record page for a note that is not there', async () => {
    mount('/notes/gone', { get_note: null, list_note_entities: [] })
    expect(await screen.findByRole('heading', { name: '笔记不存在或已被删除' })).toBeInTheDocument()
    expect(screen.getByRole('link', { name: '返回笔记' })).toHaveAttribute('href', '/notes')
  })

  it.each([
    ['/notes/n1', '← 返回', '/notes'],
    [`/notes/n1?from=${encodeURIComponent('/search?q=纪要&f=note')}`, '← 搜索', '/search?q=纪要&f=note'],
    ['/notes/n1?from=%2Fmd-editor%3Fpath%3D%252Fx', '← 返回', '/notes'],
  ])('leads back where "from" says at %s', async (at, label, to) => {
    const { router } = mount(at, { get_note: noteRec('n1'), list_note_entities: [] })
    await userEvent.click(await screen.findByRole('link', { name: label }))
    expect(router.state.location.pathname + decodeURIComponent(router.state.location.search)).toBe(to)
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

const daysAgo = (n: number) => {
  const d = new Date()
  d.setDate(d.getDate() - n)
  d.setHours(12, 0, 0, 0)
  return d.toISOString()
}
const editorView = async () => {
  await waitFor(() => expect(document.querySelector('.cm-editor')).not.toBeNull())
  return EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!
}
const typeInEditor = (view: EditorView, text: string) =>
  act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: text }, userEvent: 'input.type' }))

/** A note as the list's row: its title, times and the first 300 characters of its body (as the backend cuts them). */
function noteRow(n: Note) {
  const chars = Array.from(n.body)
  return { id: n.id, title: n.title, excerpt: chars.slice(0, 300).join(''), excerpt_cut: chars.length > 300, created_at: n.created_at, updated_at: n.updated_at }
}

/** A list handler of whole notes answering as "list_note_rows" does. */
function asRows(answer: unknown) {
  const page = (v: unknown): unknown =>
    v instanceof Promise ? v.then(page) : Array.isArray(v) && Array.isArray(v[0]) ? [(v[0] as Note[]).map(noteRow), v[1]] : v
  return typeof answer === 'function' ? (a: never) => page((answer as (a: never) => unknown)(a)) : page(answer)
}

/** What "list_gone_note_copies" answers for these kept copies: the note ones whose note is not live, each from its start. */
function goneOf(kept: { key: string; saved_at: string; text: string }[], live: string[] = []) {
  const start = (t: string) => ({ text: Array.from(t).slice(0, 300).join(''), cut: Array.from(t).length > 300 })
  return kept
    .filter((k) => k.key.startsWith('note:') && !live.includes(k.key.slice('note:'.length)))
    .map((k) => {
      const d = JSON.parse(k.text) as { title: string; body: string }
      const [title, body] = [start(d.title), start(d.body)]
      return { key: k.key, saved_at: k.saved_at, title: title.text, title_cut: title.cut, excerpt: body.text, excerpt_cut: body.cut }
    })
}

describe('NotesList', () => {
  it('lists the Markdown files\' edits kept at an end, to open, save elsewhere or drop', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    let kept = [
      { key: 'md:/d/改了名.md', saved_at: '2026-12-14T07:02:00.000Z' },
      { key: 'md:/d/删了.md', saved_at: '2026-12-13T07:02:00.000Z' },
    ]
    const { ipc } = mount('/notes', {
      list_note_rows: asRows([[], false]),
      list_recovery_copies: () => kept,
      find_recovery_copy: (a: { key: string }) => ({ ...kept.find((k) => k.key === a.key)!, text: `${a.key} 的修改` }),
      drop_recovery_copy: (a: { key: string }) => {
        kept = kept.filter((k) => k.key !== a.key)
        return null
      },
      save_md_dialog: '/d/找回.md',
      write_md_file: { size_bytes: 9, mtime_unix_ms: 2 },
      md_add_recent_file: [],
    })
    const section = await screen.findByRole('region', { name: '未保存的文件修改' })
    expect(ipc.callsOf('list_recovery_copies')).toContainEqual({ prefix: 'md:' })
    expect(within(section).getByRole('heading')).toHaveTextContent('未保存的文件修改（2）')
    expect(section).toHaveTextContent('文件已删除、改名或太大打不开时')
    await userEvent.click(within(section).getByRole('button', { name: '丢弃 删了.md' }))
    await waitFor(() => expect(within(section).getByRole('heading')).toHaveTextContent('未保存的文件修改（1）'))
    await userEvent.click(within(section).getByRole('button', { name: '另存为 改了名.md' }))
    await waitFor(() => expect(screen.getByLabelText('地址')).toHaveTextContent('/md-editor'))
    expect(ipc.callsOf('save_md_dialog')).toEqual([{ default_name: '改了名.md' }])
    expect(ipc.callsOf('write_md_file')[0]).toMatchObject({ path: '/d/找回.md', content: 'md:/d/改了名.md 的修改' })
    expect(kept).toEqual([])
  })

  it('lists the text kept of a note deleted elsewhere since, to keep as a new note or drop; a live note\'s copy waits for its page', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const draft = (title: string, body: string) => JSON.stringify({ title, body, links: [], base: { title, body: '旧' } })
    let kept = [
      { key: 'note:gone-1', saved_at: '2026-12-14T07:02:00.000Z', text: draft('周会纪要', '刚打的字') },
      { key: 'note:gone-2', saved_at: '2026-12-13T07:02:00.000Z', text: draft('', '不要了') },
      { key: 'note:live', saved_at: '2026-12-12T07:02:00.000Z', text: draft('还在', '等它打开') },
      { key: 'md:/d/a.md', saved_at: '2026-12-12T07:02:00.000Z', text: '文件的' },
    ]
    const { ipc } = mount('/notes', {
      list_note_rows: asRows([[], false]),
      list_recovery_copies: (a: { prefix: string }) => kept.filter((k) => k.key.startsWith(a.prefix)).map(({ key, saved_at }) => ({ key, saved_at })),
      find_recovery_copy: (a: { key: string }) => kept.find((k) => k.key === a.key) ?? null,
      drop_recovery_copy: (a: { key: string }) => {
        kept = kept.filter((k) => k.key !== a.key)
        return null
      },
      list_gone_note_copies: () => goneOf(kept, ['live']),
      create_note: (a: { input: { title: string; body: string } }) => noteRec('made', a.input),
    })
    const section = await screen.findByRole('region', { name: '已删除笔记的未保存文字' })
    expect(ipc.callsOf('list_gone_note_copies')).toContainEqual({ user_id: 'local-default' })
    expect(within(section).getByRole('heading')).toHaveTextContent('已删除笔记的未保存文字（2）')
    expect(within(section).getAllByText('笔记已在别处删除')).toHaveLength(2)
    expect(section).not.toHaveTextContent('还在')
    await userEvent.click(within(section).getByRole('button', { name: '丢弃 （无标题）' }))
    await waitFor(() => expect(within(section).getByRole('heading')).toHaveTextContent('已删除笔记的未保存文字（1）'))
    await userEvent.click(within(section).getByRole('button', { name: '存为新笔记 周会纪要' }))
    await waitFor(() => expect(screen.getByLabelText('地址')).toHaveTextContent('/notes/made'))
    expect(ipc.callsOf('create_note')).toEqual([{ input: expect.objectContaining({ title: '周会纪要', body: '刚打的字' }) }])
    expect(kept.map((k) => k.key)).toEqual(['note:live', 'md:/d/a.md'])
  })

  it.each([
    ['md:', '未保存的文件修改', (i: number) => `md:/d/文件${i}.md`, '打开 文件4.md'],
    ['note:', '已删除笔记的未保存文字', (i: number) => `note:gone-${i}`, '存为新笔记 标题4'],
  ])('a long list of kept %s copies shows its latest rows and unfolds the rest, keeping the notes in sight', async (prefix, name, key, fifth) => {
    const kept = Array.from({ length: 5 }, (_, i) => ({
      key: key(i),
      saved_at: `2026-12-1${5 - i}T07:02:00.000Z`,
      text: JSON.stringify({ title: `标题${i}`, body: `正文${i}`, links: [] }),
    }))
    mount('/notes', {
      list_note_rows: asRows([[noteRec('n1', { title: '留着的笔记' })], false]),
      list_recovery_copies: (a: { prefix: string }) => (a.prefix === prefix ? kept.map(({ key, saved_at }) => ({ key, saved_at })) : []),
      list_gone_note_copies: () => (prefix === 'note:' ? goneOf(kept) : []),
      find_recovery_copy: (a: { key: string }) => kept.find((k) => k.key === a.key) ?? null,
    })
    const section = await screen.findByRole('region', { name })
    expect(within(section).getByRole('heading')).toHaveTextContent(`${name}（5）`)
    expect(within(section).getAllByRole('listitem')).toHaveLength(3)
    expect(within(section).queryByRole('button', { name: fifth })).toBeNull()
    expect(await screen.findByRole('link', { name: /留着的笔记/ })).toBeInTheDocument()
    await userEvent.click(within(section).getByRole('button', { name: '显示全部 5 条' }))
    expect(within(section).getAllByRole('listitem')).toHaveLength(5)
    expect(within(section).getByRole('button', { name: fifth })).toBeInTheDocument()
    await userEvent.click(within(section).getByRole('button', { name: '收起' }))
    expect(within(section).getAllByRole('listitem')).toHaveLength(3)
  })

  it('lists the kept text of a note a sync pass deletes while the notes page stays open', async () => {
    let live = true
    const { ipc } = renderApp('/notes', {
      table: routes,
      handlers: {
        list_note_rows: asRows(() => [live ? [noteRec('n1', { title: '周会纪要' })] : [], false]),
        count_notes: () => (live ? 1 : 0),
        list_recovery_copies: [],
        list_gone_note_copies: () =>
          goneOf([{ key: 'note:n1', saved_at: '2026-12-14T07:02:00.000Z', text: JSON.stringify({ title: '周会纪要', body: '结束前打的字', links: [] }) }], live ? ['n1'] : []),
      },
    })
    await screen.findByRole('link', { name: /周会纪要/ }, { timeout: 20_000 })
    await waitFor(() => expect(ipc.callsOf('list_gone_note_copies')).toHaveLength(1))
    expect(screen.queryByRole('region', { name: '已删除笔记的未保存文字' })).toBeNull()
    live = false
    ipc.emit('tandrel:sync-changed', { kinds: ['note'] })
    const section = await screen.findByRole('region', { name: '已删除笔记的未保存文字' })
    expect(within(section).getByRole('heading')).toHaveTextContent('已删除笔记的未保存文字（1）')
    expect(section).toHaveTextContent('结束前打的字')
    await waitFor(() => expect(screen.queryByRole('link', { name: /周会纪要/ })).toBeNull())
  }, 60_000)

  it('shows the start of each kept text, and the whole of it on asking, so untitled ones are told apart before a drop', async () => {
    const long = `${'会上定了三件事。'.repeat(30)}\n最后一行在这里`
    const kept = [
      { key: 'note:a', saved_at: '2026-12-14T07:02:00.000Z', text: JSON.stringify({ title: '', body: long, links: [] }) },
      { key: 'note:b', saved_at: '2026-12-13T07:02:00.000Z', text: JSON.stringify({ title: '', body: '买菜清单', links: [] }) },
    ]
    mount('/notes', {
      list_note_rows: asRows([[], false]),
      list_recovery_copies: [],
      list_gone_note_copies: () => goneOf(kept),
      find_recovery_copy: (a: { key: string }) => kept.find((k) => k.key === a.key) ?? null,
    })
    const section = await screen.findByRole('region', { name: '已删除笔记的未保存文字' })
    const [first, second] = within(section).getAllByRole('listitem')
    expect(first).toHaveTextContent('会上定了三件事。')
    expect(first).not.toHaveTextContent('最后一行在这里')
    expect(second).toHaveTextContent('买菜清单')
    await userEvent.click(within(first).getByRole('button', { name: '查看全文 （无标题）' }))
    expect(await within(first).findByRole('textbox', { name: '未保存的文字 （无标题）' })).toHaveValue(long)
    expect(within(second).queryByRole('textbox')).toBeNull()
    await userEvent.click(within(first).getByRole('button', { name: '收起 （无标题）' }))
    expect(within(first).queryByRole('textbox')).toBeNull()
  })

  it('shows the notes only with the kept lists above them, so their arrival never moves a note', async () => {
    let answer!: (rows: unknown) => void
    const gone = new Promise((r) => (answer = r))
    const kept = [{ key: 'note:gone-1', saved_at: '2026-12-14T07:02:00.000Z', text: JSON.stringify({ title: '周会纪要', body: '刚打的字', links: [] }) }]
    mount('/notes', {
      list_note_rows: asRows([[noteRec('n1', { title: '留着的笔记' })], false]),
      list_recovery_copies: [],
      list_gone_note_copies: () => gone,
    })
    // The notes are read, the kept texts not yet: nothing is placed that would move.
    await new Promise((r) => setTimeout(r, 50))
    expect(screen.queryByRole('link', { name: /留着的笔记/ })).toBeNull()
    expect(screen.getByText('加载中…')).toBeInTheDocument()
    answer(goneOf(kept))
    const section = await screen.findByRole('region', { name: '已删除笔记的未保存文字' })
    const note = screen.getByRole('link', { name: /留着的笔记/ })
    expect(section.compareDocumentPosition(note) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy()
    expect(screen.queryByText('加载中…')).toBeNull()
  })

  it('lists kept texts from their start alone, reading a text whole only to show or keep it', async () => {
    const body = '很长的正文。'.repeat(2000)
    const kept = [{ key: 'note:gone-1', saved_at: '2026-12-14T07:02:00.000Z', text: JSON.stringify({ title: '周会纪要', body, links: [] }) }]
    const { ipc } = mount('/notes', {
      list_note_rows: asRows([[], false]),
      list_recovery_copies: [],
      list_gone_note_copies: () => goneOf(kept),
      find_recovery_copy: (a: { key: string }) => kept.find((k) => k.key === a.key) ?? null,
      create_note: (a: { input: { title: string; body: string } }) => noteRec('made', a.input),
      drop_recovery_copy: null,
    })
    const section = await screen.findByRole('region', { name: '已删除笔记的未保存文字' })
    expect(section).toHaveTextContent('很长的正文。')
    expect(ipc.callsOf('find_recovery_copy')).toHaveLength(0)
    expect(ipc.callsOf('get_note')).toHaveLength(0)
    await userEvent.click(within(section).getByRole('button', { name: '查看全文 周会纪要' }))
    expect(await within(section).findByRole('textbox', { name: '未保存的文字 周会纪要' })).toHaveValue(body)
    await userEvent.click(within(section).getByRole('button', { name: '存为新笔记 周会纪要' }))
    await waitFor(() => expect(screen.getByLabelText('地址')).toHaveTextContent('/notes/made'))
    expect(ipc.callsOf('create_note')).toEqual([{ input: expect.objectContaining({ title: '周会纪要', body }) }])
    expect(ipc.callsOf('find_recovery_copy')).toHaveLength(2)
  })

  it('reads the notes as rows, the start of each body, and keeps a row whose body goes on while a filter settles', async () => {
    const deep = noteRec('deep', { title: '长笔记', body: `${'前文'.repeat(200)}预算在最后`, updated_at: daysAgo(1) })
    const short = noteRec('short', { title: '短笔记', body: '没有那个词', updated_at: daysAgo(2) })
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    const { ipc } = mount('/notes', {
      list_note_rows: asRows(async (a: { input: { query?: string } }) => {
        if (!a.input.query) return [[deep, short], false]
        await held
        return [[deep], false]
      }),
      list_recovery_copies: [],
      list_gone_note_copies: [],
      count_notes: 1,
    })
    await screen.findByRole('link', { name: noteRowNamed('长笔记') })
    expect(ipc.callsOf('list_notes')).toHaveLength(0)
    await userEvent.type(screen.getByRole('searchbox', { name: '筛选笔记' }), '预算')
    // Before the answer: the short note cannot hold it, the long one may.
    await waitFor(() => expect(screen.queryByRole('link', { name: noteRowNamed('短笔记') })).toBeNull())
    expect(screen.getByRole('link', { name: noteRowNamed('长笔记') })).toBeInTheDocument()
    release()
    await waitFor(() => expect(ipc.callsOf('list_note_rows').at(-1)).toMatchObject({ input: { query: '预算' } }))
    expect(await screen.findByText('1 条匹配')).toBeInTheDocument()
    expect(await screen.findByRole('link', { name: noteRowNamed('长笔记') })).toBeInTheDocument()
    expect(screen.queryByRole('link', { name: noteRowNamed('短笔记') })).toBeNull()
  })

  it('groups by age, filters, and loads the next page with the cursor', async () => {
    const first = [
      noteRec('a', { title: '今天的会', body: '和老王', updated_at: daysAgo(0) }),
      noteRec('b', { title: '周计划', body: 'Alpha 项目', updated_at: daysAgo(3) }),
      noteRec('c', { title: '旧账', body: '', updated_at: daysAgo(40) }),
    ]
    const second = [noteRec('d', { title: '更旧的', body: 'alpha', updated_at: daysAgo(41) })]
    const { ipc } = mount('/notes', {
      list_note_rows: asRows((a: { input: { cursor: string | null; query?: string } }) => {
        const q = a.input.query?.toLowerCase()
        // With a filter the backend answers every match at once.
        if (q) return [[...first, ...second].filter((n) => (n.title + '\n' + n.body).toLowerCase().includes(q)), false]
        return a.input.cursor ? [second, false] : [first, true]
      }),
    })
    const headings = () => screen.queryAllByRole('heading', { level: 2 }).map((h) => h.textContent)
    const groups = async () => {
      await waitFor(() => expect(headings().length).toBeGreaterThan(0))
      return headings()
    }
    await waitFor(() => expect(headings()).toEqual(['今天', '本周', '更早']))
    expect(screen.getByRole('link', { name: /今天的会/ })).toHaveAttribute('href', '/notes/a?from=%2Fnotes')

    await userEvent.click(screen.getByRole('button', { name: '加载更多' }))
    await waitFor(() => expect(screen.getByRole('link', { name: /更旧的/ })).toBeInTheDocument())
    expect(ipc.callsOf('list_note_rows')[1]).toMatchObject({ input: { cursor: `${first[2].updated_at},c` } })
    expect(screen.queryByRole('button', { name: '加载更多' })).toBeNull()

    const filter = screen.getByRole('searchbox', { name: '筛选笔记' })
    await userEvent.type(filter, 'ALPHA')
    expect(await screen.findByText('2 条匹配')).toBeInTheDocument()
    expect(await groups()).toEqual(['本周', '更早'])
    await userEvent.clear(filter)
    await userEvent.type(filter, '不存在 ')
    await waitFor(() => expect(screen.getByText('没有匹配「不存在 」的笔记。')).toBeInTheDocument(), { timeout: 3000 })
    expect(screen.queryAllByRole('heading', { level: 2 })).toHaveLength(0)
    expect(screen.queryByText('还没有笔记')).toBeNull()
    await userEvent.clear(filter)
    // The field stays where it is, with the focus, while every note comes back.
    expect(filter).toBeInTheDocument()
    expect(filter).toHaveFocus()
    expect(await groups()).toEqual(['今天', '本周', '更早'])
    expect(filter).toHaveFocus()
  })

  it('filters every note through the backend, not only the loaded page', async () => {
    // 70 notes, 30 a page; the only match is the 65th.
    const all = Array.from({ length: 70 }, (_, i) =>
      noteRec(`n${i}`, { title: i === 64 ? '季度 Plan' : `笔记 ${i}`, body: '', updated_at: daysAgo(i) }),
    )
    const { ipc } = mount('/notes', {
      list_note_rows: asRows((a: { input: { cursor: string | null; query?: string } }) => {
        const q = a.input.query?.toLowerCase()
        const rows = q ? all.filter((n) => (n.title + '\n' + n.body).toLowerCase().includes(q)) : all
        const start = a.input.cursor ? rows.findIndex((n) => `${n.updated_at},${n.id}` === a.input.cursor) + 1 : 0
        return [rows.slice(start, start + 30), start + 30 < rows.length]
      }),
    })
    await screen.findByRole('link', { name: /笔记 0/ })
    await userEvent.type(screen.getByRole('searchbox', { name: '筛选笔记' }), 'plan')
    expect(await screen.findByRole('link', { name: /季度 Plan/ })).toHaveAttribute('href', '/notes/n64?from=%2Fnotes')
    expect(screen.getByText('1 条匹配')).toBeInTheDocument()
    expect(ipc.callsOf('list_note_rows').at(-1)).toEqual({ input: { user_id: 'local-default', cursor: null, query: 'plan' } })
  })

  it('says how many notes match in all, from the backend, not how many pages are loaded', async () => {
    // 500 notes, 477 of them about meetings, 30 a page.
    const all = Array.from({ length: 500 }, (_, i) => noteRec(`n${i}`, { title: i < 477 ? `周会 ${i}` : `笔记 ${i}`, body: '', updated_at: daysAgo(i) }))
    const matching = (q: string | null | undefined) => (q ? all.filter((n) => (n.title + '\n' + n.body).toLowerCase().includes(q.toLowerCase())) : all)
    const { ipc } = mount('/notes', {
      list_note_rows: asRows((a: { input: { cursor: string | null; query?: string } }) => {
        const rows = matching(a.input.query)
        const start = a.input.cursor ? rows.findIndex((n) => `${n.updated_at},${n.id}` === a.input.cursor) + 1 : 0
        return [rows.slice(start, start + 30), start + 30 < rows.length]
      }),
      count_notes: (a: { input: { query?: string } }) => matching(a.input.query).length,
    })
    await screen.findByRole('link', { name: /周会 0/ })
    await userEvent.type(screen.getByRole('searchbox', { name: '筛选笔记' }), '周会')
    expect(await screen.findByText('477 条匹配')).toBeInTheDocument()
    expect(ipc.callsOf('count_notes').at(-1)).toEqual({ input: { user_id: 'local-default', query: '周会' } })
    expect(screen.queryByText(/30\+/)).toBeNull()
  })

  it('the ages move while the list stays open: 刚刚 becomes 1分钟前 when the note is a minute old', async () => {
    holdClock(new Date('2026-12-15T08:00:00.000Z'))
    try {
      mount('/notes', { list_note_rows: asRows([[noteRec('a', { title: '刚写的', updated_at: '2026-12-15T07:59:30.000Z' })], false]), count_notes: 1 })
      await until(() => expect(screen.getByRole('link', { name: /刚写的/ })).toHaveTextContent('刚刚'))
      // Half a minute on the note is a minute old: its age says so without waiting for the clock's next minute.
      await pass(31_000)
      await until(() => expect(screen.getByRole('link', { name: /刚写的/ })).toHaveTextContent('1分钟前'))
      await pass(60_000)
      await until(() => expect(screen.getByRole('link', { name: /刚写的/ })).toHaveTextContent('2分钟前'))
    } finally {
      vi.useRealTimers()
    }
  }, 60_000)

  it('shows what a sync pass changed while it stays open, keeping every page it shows', async () => {
    // 40 notes, 30 a page: both pages shown; then a pass brings a new note and renames the 35th.
    // The clock stands where the new note's age reads "39分钟前", as a title would.
    vi.useFakeTimers({ toFake: ['Date'], shouldAdvanceTime: true })
    const at = new Date()
    at.setHours(12, 39, 10, 0)
    vi.setSystemTime(at)
    const all = Array.from({ length: 40 }, (_, i) => noteRec(`n${i}`, { title: `笔记 ${i}`, body: '', updated_at: daysAgo(i + 1) }))
    const { ipc } = renderApp('/notes', {
      table: routes,
      handlers: {
        list_note_rows: asRows((a: { input: { cursor: string | null } }) => {
          const start = a.input.cursor ? all.findIndex((n) => `${n.updated_at},${n.id}` === a.input.cursor) + 1 : 0
          return [all.slice(start, start + 30), start + 30 < all.length]
        }),
        count_notes: () => all.length,
      },
    })
    await screen.findByRole('link', { name: /笔记 0/ }, { timeout: 20_000 })
    await userEvent.click(screen.getByRole('button', { name: '加载更多' }))
    await screen.findByRole('link', { name: noteRowNamed('笔记 39') })
    all[34] = { ...all[34], title: '另一台改的标题' }
    all.unshift(noteRec('fresh', { title: '另一台写的笔记', body: '', updated_at: daysAgo(0) }))
    ipc.emit('tandrel:sync-changed', { kinds: ['note'] })
    expect(await screen.findByRole('link', { name: /另一台写的笔记/ })).toBeInTheDocument()
    expect(screen.getByRole('link', { name: /另一台改的标题/ })).toBeInTheDocument()
    expect(screen.getByRole('link', { name: noteRowNamed('笔记 39') })).toHaveAttribute('href', '/notes/n39?from=%2Fnotes')
    expect(screen.queryByText('加载中…')).toBeNull()
  }, 60_000)

  it.each([
    ['no notes', [[], false], '还没有笔记'],
    ['a failure', fail('数据库已锁定'), '数据库已锁定'],
  ])('shows %s', async (_, answer, text) => {
    const { ipc } = mount('/notes', { list_note_rows: asRows(answer) })
    // Before the answer the page says it is loading, never that it is empty.
    expect(screen.getByText('加载中…')).toBeInTheDocument()
    expect(screen.queryByText('还没有笔记')).toBeNull()
    await waitFor(() => expect(ipc.callsOf('list_note_rows')).toHaveLength(1))
    expect(await screen.findByText(text)).toBeInTheDocument()
    expect(screen.queryByRole('searchbox', { name: '筛选笔记' })).toBeNull()
  })
})

describe('NoteNew: templates, clone, title and leaving', () => {
  it('applies a template: its body with the time filled in, and its title', async () => {
    const { ipc } = mount('/notes/new', { create_note: noteRec('n3'), get_note: noteRec('n3'), list_note_entities: [] })
    const bar = await screen.findByText('快速开始：')
    const buttons = within(bar.parentElement!).getAllByRole('button').map((b) => b.textContent)
    expect(buttons).toEqual(['🤝 会议记录', '💬 沟通日志', '👋 初次见面', '📋 跟进计划', '📘 项目文档', '💡 想法', '🔄 复盘'])
    await userEvent.click(screen.getByRole('button', { name: '🤝 会议记录' }))
    expect(screen.getByRole('textbox', { name: '标题' })).toHaveValue('会议记录')
    expect(screen.queryByText('快速开始：')).toBeNull()
    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(ipc.callsOf('create_note')).toHaveLength(1))
    const input = (ipc.callsOf('create_note')[0] as { input: { title: string; body: string } }).input
    expect(input.title).toBe('会议记录')
    expect(input.body).toMatch(/^# 会议主题\n\n\*\*时间\*\*：\d{4}\/\d{1,2}\/\d{1,2} \d{2}:\d{2}\n\*\*参与人\*\*：\n/)
  })

  it('clones the body and links of another note, leaving the title empty', async () => {
    const { ipc } = mount('/notes/new?clone_from=n1', {
      get_note: noteRec('n1', { title: '原标题', body: '原正文' }),
      list_note_entities: [{ entity_type: 'contact', entity_id: 'c1' }],
      create_note: noteRec('n4'),
    })
    expect(await screen.findByText('原正文')).toBeInTheDocument()
    expect(await screen.findByText('老王')).toBeInTheDocument()
    expect(screen.getByRole('textbox', { name: '标题' })).toHaveValue('')
    expect(ipc.callsOf('get_note')).toEqual([{ input: { user_id: 'local-default', id: 'n1' } }])
  })

  it('follows the first "# " heading while the title is not typed, then keeps the typed title', async () => {
    mount('/notes/new', {})
    const view = await editorView()
    const title = screen.getByRole('textbox', { name: '标题' })
    typeInEditor(view, '# 周')
    expect(title).toHaveValue('周')
    typeInEditor(view, '报  ')
    expect(title).toHaveValue('周报')
    fireEvent.change(title, { target: { value: '自己的标题' } })
    typeInEditor(view, '\n# 别的')
    expect(title).toHaveValue('自己的标题')
  })

  it('asks before leaving an unsaved note, and not after saving', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    const { router } = mount('/notes/new', { create_note: noteRec('n5'), get_note: noteRec('n5'), list_note_entities: [] })
    const title = await screen.findByRole('textbox', { name: '标题' })
    // Blank: leaving asks nothing.
    fireEvent.change(title, { target: { value: '   ' } })
    act(() => void router.navigate('/notes'))
    await waitFor(() => expect(router.state.location.pathname).toBe('/notes'))
    expect(confirm).not.toHaveBeenCalled()

    act(() => void router.navigate('/notes/new'))
    fireEvent.change(await screen.findByRole('textbox', { name: '标题' }), { target: { value: '草稿' } })
    await userEvent.click(screen.getByRole('button', { name: '取消' }))
    await waitFor(() => expect(confirm).toHaveBeenCalledWith('有未保存的修改，确定离开吗？'))
    expect(router.state.location.pathname).toBe('/notes/new')
    expect(screen.getByRole('textbox', { name: '标题' })).toHaveValue('草稿')

    await userEvent.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/notes/n5'))
    expect(confirm).toHaveBeenCalledTimes(1)
  })
})

describe('NoteDetail: saves and copying', () => {
  /** The note page, its saves answered by the outcomes in order ("fail": 磁盘已满); with holdFirst the first answer waits for release(). */
  function mountSaves(outcomes: string[], holdFirst: boolean) {
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    let n = 0
    // The note as stored: a save's refresh reads back what was saved.
    let stored = noteRec('n1')
    const app = mount('/notes/n1', {
      get_note: () => stored,
      list_note_entities: [],
      list_notes: [[], false],
      update_note: async (a: { input: Record<string, unknown> }) => {
        const mine = outcomes[n++]
        if (n === 1 && holdFirst) await gate
        if (mine === 'fail') throw '磁盘已满'
        stored = noteRec('n1', a.input)
        return stored
      },
    })
    return { ...app, release }
  }

  it('flushes pending edits to the note they belong to when another note opens', async () => {
    const { ipc, router } = mount('/notes/n1', {
      get_note: (a: { input: { id: string } }) => noteRec(a.input.id),
      list_note_entities: [],
      update_note: (a: { input: Record<string, unknown> }) => noteRec(String(a.input.id), a.input),
    })
    const title = await screen.findByRole('textbox', { name: '标题' })
    expect(title).toHaveValue('标题n1')
    fireEvent.change(title, { target: { value: '改了 n1' } })
    act(() => void router.navigate('/notes/n2'))
    await waitFor(() => expect(screen.getByRole('textbox', { name: '标题' })).toHaveValue('标题n2'))
    expect(ipc.callsOf('update_note')).toHaveLength(1)
    expect(ipc.callsOf('update_note')[0]).toMatchObject({ input: { id: 'n1', title: '改了 n1', body: '正文n1' } })
  })

  it.each([
    ['the earlier save fails, the later succeeds', ['fail', 'ok'], '已保存', false],
    ['the earlier save succeeds, the later fails', ['ok', 'fail'], '保存失败', true],
  ])('shows only the latest outcome: %s', async (_, outcomes, label, failureShown) => {
    const { ipc, release } = mountSaves(outcomes, true)
    const title = await screen.findByRole('textbox', { name: '标题' })
    fireEvent.change(title, { target: { value: '一' } })
    fireEvent.keyDown(window, { key: 's', ctrlKey: true })
    await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(1))
    fireEvent.change(title, { target: { value: '一二' } })
    fireEvent.keyDown(window, { key: 's', ctrlKey: true })
    expect(screen.getByRole('status', { name: '保存状态' })).toHaveTextContent('保存中…')
    await act(async () => release())
    await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(2))
    expect(ipc.callsOf('update_note')[1]).toMatchObject({ input: { title: '一二' } })
    await waitFor(() => expect(screen.getByRole('status', { name: '保存状态' })).toHaveTextContent(label))
    expect(Boolean(screen.queryByText('磁盘已满'))).toBe(failureShown)
    expect(title).toHaveValue('一二')
  })

  // Whether leaving the whole page would ask (the beforeunload guard).
  const unloadAsks = () => {
    const ev = new Event('beforeunload', { cancelable: true })
    window.dispatchEvent(ev)
    return ev.defaultPrevented
  }

  it.each([
    // name, outcomes of update_note in order, second snapshot queued while the first is out,
    // unsaved after the saves, update_note calls after "← 返回", asked, left
    ['a failure, then the queued later snapshot saved', ['fail', 'ok'], true, false, 2, false, true],
    ['a failure with nothing after it, saved again on leaving', ['fail', 'ok'], false, true, 2, false, true],
    ['a failure with nothing after it, failing again on leaving', ['fail', 'fail'], false, true, 2, true, false],
    ['a success, then the queued later snapshot failed', ['ok', 'fail', 'ok'], true, true, 3, false, true],
  ])('unsaved edits after %s', async (_, outcomes, queueSecond, unsaved, calls, asked, left) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    const { ipc, router, release } = mountSaves(outcomes, queueSecond)
    const title = await screen.findByRole('textbox', { name: '标题' })
    fireEvent.change(title, { target: { value: '一' } })
    fireEvent.keyDown(window, { key: 's', ctrlKey: true })
    await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(1))
    if (queueSecond) {
      fireEvent.change(title, { target: { value: '一二' } })
      fireEvent.keyDown(window, { key: 's', ctrlKey: true })
      await act(async () => release())
      await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(2))
    }
    const last = outcomes[queueSecond ? 1 : 0]
    await waitFor(() => expect(screen.getByRole('status', { name: '保存状态' })).toHaveTextContent(last === 'ok' ? '已保存' : '保存失败'))
    expect(unloadAsks()).toBe(unsaved)

    await userEvent.click(screen.getByRole('link', { name: '← 返回' }))
    if (asked) await waitFor(() => expect(confirm).toHaveBeenCalledWith('笔记保存失败：磁盘已满。有未保存的修改，确定离开吗？'))
    await waitFor(() => expect(router.state.location.pathname).toBe(left ? '/notes' : '/notes/n1'))
    expect(ipc.callsOf('update_note')).toHaveLength(calls)
    // Every save sent the whole draft as it stood.
    expect(ipc.callsOf('update_note').at(-1)).toMatchObject({ input: { title: queueSecond ? '一二' : '一' } })
    if (!asked) expect(confirm).not.toHaveBeenCalled()
  })

  it.each([
    ['the clipboard takes it', true],
    ['the clipboard refuses', false],
  ])('copies the Markdown source: %s', async (_, works) => {
    const writeText = vi.fn(() => (works ? Promise.resolve() : Promise.reject(new Error('denied'))))
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue(null)
    mount('/notes/n1', { get_note: noteRec('n1', { title: '  ', body: '正文' }), list_note_entities: [] })
    await userEvent.click(await screen.findByRole('button', { name: '复制 MD' }))
    expect(writeText).toHaveBeenCalledWith('# （无标题）\n\n正文')
    if (works) {
      await waitFor(() => expect(screen.getByRole('status', { name: '保存状态' })).toHaveTextContent('已保存'))
      expect(prompt).not.toHaveBeenCalled()
    } else {
      await waitFor(() => expect(prompt).toHaveBeenCalledWith('复制失败，手动复制：', '# （无标题）\n\n正文'))
    }
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true })
  })
})

describe('link chips and the link picker', () => {
  it('names each linked entity by looking it up, archived ones too', async () => {
    const { ipc } = mount('/notes/n1', {
      get_note: noteRec('n1'),
      list_note_entities: [
        { entity_type: 'contact', entity_id: 'c1' },
        { entity_type: 'contact', entity_id: 'c9' },
        { entity_type: 'project', entity_id: 'p9' },
        { entity_type: 'event', entity_id: 'e9' },
      ],
      get_contact: (a: { id: string }) => (a.id === 'c9' ? contact('c9', { nickname: '老李' }) : contact('c1', { nickname: '老王' })),
      get_project: fail('Query returned no rows'),
      get_event: { id: 'e9', title: '去年的饭局', start_at: '2020-01-01T00:00:00.000Z', archived_at: '2020-01-02T00:00:00.000Z' },
    })
    const chips = await screen.findByRole('region', { name: '关联实体' })
    await waitFor(() => expect(chips).toHaveTextContent('老李'))
    expect(chips).toHaveTextContent('老王')
    expect(chips).toHaveTextContent('(已删除)')
    expect(chips).toHaveTextContent('去年的饭局')
    // No roster of capped lists is loaded.
    for (const cmd of ['list_contacts', 'list_events', 'list_actions', 'list_interactions', 'list_projects']) expect(ipc.callsOf(cmd)).toEqual([])
  })

  it('searches every record of a type in the backend, shows local times and how many more match', async () => {
    // 130 events match "饭局", archived ones among them; the backend answers the first 50 and the total.
    const events = Array.from({ length: 130 }, (_, i) => ({
      id: `e${i}`,
      label: `饭局 ${i}`,
      at: i === 0 ? '2026-12-20T06:00:00.000Z' : `2025-0${1 + (i % 9)}-01T02:00:00.000Z`,
      detail: i === 0 ? '国贸' : null,
      archived: i > 0,
    }))
    const { ipc } = mount('/notes/n1', {
      get_note: noteRec('n1'),
      list_note_entities: [],
      update_note: (a: { input: Record<string, unknown> }) => noteRec('n1', a.input),
      note_link_candidates: (a: { entity_type: string; query: string; limit: number }) => {
        const rows = a.entity_type === 'event' ? events.filter((e) => e.label.includes(a.query)) : []
        return { items: rows.slice(0, a.limit), total: rows.length }
      },
    })
    await screen.findByRole('region', { name: '关联实体' })
    await userEvent.click(screen.getByRole('tab', { name: '+ 日程' }))
    const field = screen.getByRole('combobox', { name: '关联日程' })
    await userEvent.click(field)
    await userEvent.type(field, '饭局')
    // The local wall time of 06:00 UTC, whatever the machine's zone.
    const d = new Date('2026-12-20T06:00:00.000Z')
    const local = `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`
    const first = (await screen.findAllByRole('option'))[0]
    expect(first).toHaveTextContent(`饭局 0${local} · 国贸`)
    expect(first).not.toHaveTextContent('2026-12-20T06:00:00.000Z')
    expect(await screen.findByText('还有 80 条匹配，输入关键词以缩小范围')).toBeInTheDocument()
    expect(screen.getAllByRole('option')[1]).toHaveTextContent('📦 已归档')
    expect(ipc.callsOf('note_link_candidates').at(-1)).toEqual({ user_id: 'local-default', entity_type: 'event', query: '饭局', limit: 50 })
    await userEvent.click(first)
    const chips = screen.getByRole('region', { name: '关联实体' })
    await waitFor(() => expect(chips).toHaveTextContent('饭局 0'))
    expect(ipc.callsOf('get_event')).toEqual([])
  })
})

describe('NoteDetail: a large note', () => {
  // Long enough that the editor hands its text over only after a pause in
  // typing, with few elements in the preview (jsdom styles a large page
  // slowly): one heading and one long code block.
  const big = `# 开头\n\n\`\`\`\n${'代码行\n'.repeat(Math.ceil(LARGE_TEXT_CHARS / 4))}\`\`\`\n`
  const handlers = () => ({
    get_note: (a: { input: { id: string } }) => noteRec(a.input.id, { body: big }),
    list_note_entities: [],
    update_note: (a: { input: Record<string, unknown> }) => noteRec(String(a.input.id), a.input),
  })
  const openIn = async (mode: string, fake = true) => {
    const app = mount('/notes/n1', handlers())
    await userEvent.click(await screen.findByRole('tab', { name: mode }))
    const view = await editorView()
    if (fake) vi.useFakeTimers({ shouldAdvanceTime: true })
    return { ...app, view }
  }
  const typeAt = (view: EditorView, at: number, text: string) =>
    act(() => view.dispatch({ changes: { from: at, insert: text }, userEvent: 'input.type' }))

  it('autosaves the latest text 3 s after the last key, although the editor hands it over late', async () => {
    const { ipc, view } = await openIn('编辑')
    typeAt(view, 0, '甲')
    await act(async () => vi.advanceTimersByTime(1000))
    typeAt(view, 1, '乙')
    await act(async () => vi.advanceTimersByTime(2900))
    expect(ipc.callsOf('update_note')).toHaveLength(0)
    await act(async () => vi.advanceTimersByTime(200))
    await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(1))
    expect(ipc.callsOf('update_note')[0]).toMatchObject({ input: { id: 'n1', body: `甲乙${big}` } })
  })

  it.each([
    ['leaving for the list', (r: { navigate: (to: string) => Promise<void> }) => void r.navigate('/notes')],
    ['opening another note', (r: { navigate: (to: string) => Promise<void> }) => void r.navigate('/notes/n2')],
  ])('saves the key typed just before %s', async (_, leave) => {
    const { ipc, router, view } = await openIn('编辑', false)
    typeAt(view, 0, '丁')
    act(() => leave(router))
    await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(1))
    expect(ipc.callsOf('update_note')[0]).toMatchObject({ input: { id: 'n1', body: `丁${big}` } })
  })

  it.each([
    ['Ctrl+S', () => fireEvent.keyDown(window, { key: 's', ctrlKey: true })],
    ['the quit flush', () => void window.__TANDREL_FLUSH__?.()],
  ])('saves the latest text at once on %s', async (_, how) => {
    const { ipc, view } = await openIn('编辑')
    typeAt(view, 0, '戊')
    act(() => how())
    await waitFor(() => expect(ipc.callsOf('update_note')).toHaveLength(1))
    expect(ipc.callsOf('update_note')[0]).toMatchObject({ input: { body: `戊${big}` } })
  })

  it('keeps the preview hidden, not torn down, while editing, and shows the edits when it shows again', async () => {
    mount('/notes/n1', handlers())
    const preview = () => document.querySelector('.markdown-view') as HTMLElement
    await waitFor(() => expect(within(preview()).getByRole('heading', { name: '开头' })).toBeInTheDocument())
    const shown = preview()
    const block = shown.querySelector('pre')
    await userEvent.click(screen.getByRole('tab', { name: '编辑' }))
    const view = await editorView()
    vi.useFakeTimers({ shouldAdvanceTime: true })
    expect(preview()).toBe(shown)
    expect(screen.queryByRole('heading', { name: '开头' })).toBeNull()
    typeAt(view, 2, '新')
    await act(async () => vi.advanceTimersByTime(LARGE_TEXT_PAUSE_MS + 50))
    // Hidden, it keeps what it showed.
    expect(within(shown).queryByRole('heading', { name: '新开头', hidden: true })).toBeNull()
    await userEvent.click(screen.getByRole('tab', { name: '分屏' }))
    await waitFor(() => expect(within(preview()).getByRole('heading', { name: '新开头' })).toBeInTheDocument())
    expect(preview()).toBe(shown)
    expect(preview().querySelector('pre')).toBe(block)
  })

  it('shows the typed text in the split preview once typing pauses, rendering again only the edited block', async () => {
    const { view } = await openIn('分屏')
    const preview = () => document.querySelector('.markdown-view') as HTMLElement
    await waitFor(() => expect(within(preview()).getByRole('heading', { name: '开头' })).toBeInTheDocument())
    const block = preview().querySelector('pre')
    typeAt(view, 2, '新')
    expect(within(preview()).queryByRole('heading', { name: '新开头' })).toBeNull()
    await act(async () => vi.advanceTimersByTime(LARGE_TEXT_PAUSE_MS + 50))
    await waitFor(() => expect(within(preview()).getByRole('heading', { name: '新开头' })).toBeInTheDocument())
    expect(preview().querySelector('pre')).toBe(block)
  })

})
