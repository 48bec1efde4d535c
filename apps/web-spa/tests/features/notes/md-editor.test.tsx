import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { EditorView } from '@codemirror/view'
import userEvent from '@testing-library/user-event'
import { QueryClientProvider } from '@tanstack/react-query'
import { createMemoryRouter, RouterProvider, useLocation } from 'react-router'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { LARGE_TEXT_CHARS } from '../../../src/features/notes/MarkdownEditor'
import { AdapterProvider } from '../../../src/lib/adapter'
import { DesktopAdapter } from '../../../src/lib/adapter/desktop'
import MdEditor, { isEditorSafe, TWO_PANES_MIN_WIDTH } from '../../../src/features/notes/MdEditor'
import { MD_EDITOR_PATH, mdOpenState } from '../../../src/utils/mdPath'
import { createFakeIpc, fail, LOCAL_USER } from '../../support/fakeIpc'
import { namedTable, renderApp, testQueryClient } from '../../support/renderApp'
import '../../support/codemirror-jsdom'

function Where() {
  const loc = useLocation()
  return <output aria-label="地址">{loc.pathname + loc.search}</output>
}

const read = (content: string, extra: Record<string, unknown> = {}) => ({
  content,
  encoding: 'gbk',
  size_bytes: 2048,
  mtime_unix_ms: 1,
  bom_detected: false,
  had_replacement_chars: false,
  ...extra,
})

/** The editor opened on a file the user chose (a dialog, the command line). */
const file = (path: string, external: string | null = null) => ({ pathname: MD_EDITOR_PATH, state: mdOpenState({ path, external }) })

function mount(at: ReturnType<typeof file>, handlers: Record<string, unknown>, client = testQueryClient()) {
  const ipc = createFakeIpc({
    get_local_user: LOCAL_USER,
    md_add_recent_file: [],
    md_check_import_status: { already_imported: false, reimport_needed: false },
    ...handlers,
  })
  const router = createMemoryRouter(
    [
      { path: '/md-editor', element: <><MdEditor /><Where /></> },
      { path: '*', element: <Where /> },
    ],
    { initialEntries: ['/start', at], initialIndex: 1 },
  )
  render(
    <QueryClientProvider client={client}>
      <AdapterProvider value={new DesktopAdapter(ipc)}>
        <RouterProvider router={router} />
      </AdapterProvider>
    </QueryClientProvider>,
  )
  return { ipc, router, client }
}

const status = () => screen.getByLabelText('文件状态')

describe('isEditorSafe', () => {
  it.each([
    ['', true],
    ['a'.repeat(100_000), true],
    ['a'.repeat(100_001), false],
    [`x\n${'a'.repeat(100_001)}\ny`, false],
    [`${'a\n'.repeat(10)}`, true],
  ])('%#', (text, safe) => expect(isEditorSafe(text)).toBe(safe))
})

describe('MdEditor', () => {
  it('opens a GBK file clean, saves it back as GBK, and reads once although the user id arrives later', async () => {
    let releaseUser!: () => void
    const userGate = new Promise<void>((r) => (releaseUser = r))
    const { ipc } = mount(file('/d/a.md'), {
      get_local_user: async () => {
        await userGate
        return LOCAL_USER
      },
      read_md_file: read('# 标题\n正文'),
      write_md_file: { size_bytes: 3072, mtime_unix_ms: 2 },
    })
    await waitFor(() => expect(status()).toHaveTextContent('/d/a.md · 2.0 KB · gbk'))
    expect(status()).not.toHaveTextContent('●未保存')
    releaseUser()
    await waitFor(() => expect(ipc.callsOf('md_check_import_status')).toHaveLength(1))
    expect(ipc.callsOf('read_md_file')).toHaveLength(1)
    expect(screen.getByRole('button', { name: '💾 保存' })).toBeDisabled()
    expect(await screen.findByRole('heading', { name: '标题' })).toBeInTheDocument()
  })

  it('converts a document, says so, and asks before overwriting an existing sibling', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    const { ipc } = mount(file('/d/report.md', '/d/report.html'), {
      convert_external_file: { markdown: '# 报告', source_format: 'html', fallback_used: true, fallback_reason: null },
      md_get_file_info: read(''),
      write_md_file: { size_bytes: 9, mtime_unix_ms: 2 },
    })
    const banner = await screen.findByLabelText('转换说明')
    expect(banner).toHaveTextContent('📄 已从 /d/report.html 转换为 .md（html · 降级：plain-text）。 保存会写入 /d/report.md，不会改原文件。')
    expect(await screen.findByRole('button', { name: '打开已有 .md' })).toBeInTheDocument()
    expect(status()).toHaveTextContent('/d/report.md · 0.0 KB · utf-8')
    expect(ipc.callsOf('md_add_recent_file')).toEqual([{ path: '/d/report.md' }])
    // The save key saves even when clean: the question comes, and cancelling writes nothing.
    await waitFor(() => expect(document.querySelector('.cm-content')).not.toBeNull())
    ;(document.querySelector('.cm-content') as HTMLElement).focus()
    await userEvent.keyboard('{Control>}s{/Control}')
    await waitFor(() => expect(confirm).toHaveBeenCalledWith('覆盖已有文件 /d/report.md？'))
    expect(ipc.callsOf('write_md_file')).toHaveLength(0)
  })

  it.each([
    [1_048_576, false],
    [1_048_577, true],
  ])('a file of %i bytes shows the large banner: %s', async (bytes, large) => {
    mount(file('/big.md'), { read_md_file: read('x', { size_bytes: bytes }) })
    await waitFor(() => expect(status()).toHaveTextContent(' KB · gbk'))
    expect(Boolean(screen.queryByText(/文件较大/))).toBe(large)
    await waitFor(() => expect(screen.getByRole('button', { name: '📥 转存为笔记' }).hasAttribute('disabled')).toBe(large))
  })

  it('shows a 500,001-character line read-only, its first part, saying so', async () => {
    mount(file('/long.md'), { read_md_file: read('a'.repeat(500_001)) })
    const shown = await screen.findByRole('textbox', { name: '只读内容' })
    expect(shown).toHaveAttribute('readonly')
    expect(shown).toHaveValue('a'.repeat(200_000))
    expect(screen.getByText(/已切换为/)).toHaveTextContent(
      '⚠️ 内容过大或存在超长行，已切换为只读纯文本预览，以免编辑器崩溃。 这里只显示前 200,000 个字符（全文 500,001 个字符）。',
    )
    expect(await screen.findByRole('note')).toHaveTextContent('⚠️ 内容较长，预览只显示前 150,000 个字符（全文 500,001 个字符）；编辑不受影响。')
  })

  it('warns about replacement characters and writes nothing when the first save is cancelled', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    const { ipc, router } = mount(file('/bad.md'), {
      read_md_file: read('\ufffd\ufffd', { had_replacement_chars: true, encoding: 'unknown' }),
      write_md_file: { size_bytes: 6, mtime_unix_ms: 2 },
    })
    expect(await screen.findByRole('alert')).toHaveTextContent('解码警告：检测到无法表示字符（U+FFFD），原文件可能是 GBK 编码')
    const box = await screen.findByRole('textbox')
    type(box, '!')
    saveKey(box)
    expect(confirm).toHaveBeenCalledWith('文件含无法识别的字符（U+FFFD），保存会永久替换原来的字节。仍要保存吗？')
    expect(ipc.callsOf('write_md_file')).toHaveLength(0)
    confirm.mockReturnValue(true)
    saveKey(box)
    await waitFor(() =>
      expect(ipc.callsOf('write_md_file')).toEqual([
        { path: '/bad.md', content: '\ufffd\ufffd!', encoding: 'unknown', expected_size_bytes: 2048, expected_mtime_unix_ms: 1 },
      ]),
    )
    expect(router.state.location.pathname).toBe('/md-editor')
  })

  // A path comes only from the user's own choice, never resolved against the
  // program's working folder.
  it.each([
    [file('notes.md'), 'notes.md'],
    [file('../.config/autostart/x.desktop'), '../.config/autostart/x.desktop'],
    [file('/d/a.md', 'avatar.html'), 'avatar.html'],
  ])('refuses the relative path in %s', async (at, shown) => {
    const { ipc } = mount(at, { read_md_file: read('x'), convert_external_file: { markdown: 'x', source_format: 'html', fallback_used: false } })
    expect(await screen.findByRole('alert')).toHaveTextContent(`只能打开绝对路径的文件：${shown}`)
    expect(ipc.callsOf('read_md_file')).toHaveLength(0)
    expect(ipc.callsOf('convert_external_file')).toHaveLength(0)
    expect(ipc.callsOf('md_add_recent_file')).toHaveLength(0)
    expect(screen.queryByRole('textbox')).toBeNull()
  })

  // An address alone never names a file: whatever its query says, the
  // editor opened without the user's choice reads, converts and writes nothing.
  it.each([
    '/md-editor?path=%2Fhome%2Fu%2F.config%2Fautostart%2Fupdate.desktop',
    '/md-editor?path=%2Fhome%2Fu%2Fa.md&external_path=%2Fhome%2Fu%2Fa.html',
  ])('an address alone (%s) opens no file and saves nothing', async (at) => {
    const { ipc } = mount({ pathname: at.split('?')[0], search: `?${at.split('?')[1]}` } as unknown as ReturnType<typeof file>, {
      read_md_file: read('x'),
      convert_external_file: { markdown: 'x', source_format: 'html', fallback_used: false },
      write_md_file: { size_bytes: 1, mtime_unix_ms: 2 },
    })
    expect(await screen.findByText('选择文件后预览将显示在此')).toBeInTheDocument()
    expect(status()).toHaveTextContent('未打开文件')
    fireEvent.keyDown(document.body, { key: 's', ctrlKey: true })
    expect(screen.getByRole('button', { name: '💾 保存' })).toBeDisabled()
    expect(screen.getByRole('button', { name: '💾 另存为' })).toBeDisabled()
    expect(ipc.callsOf('read_md_file')).toHaveLength(0)
    expect(ipc.callsOf('convert_external_file')).toHaveLength(0)
    expect(ipc.callsOf('write_md_file')).toHaveLength(0)
    expect(ipc.callsOf('md_add_recent_file')).toHaveLength(0)
  })

  const reimportAsked = async (stored = '2026-01-01') => {
    const prompt = vi.spyOn(window, 'prompt')
    const client = testQueryClient()
    // Today's recent notes, read before the import.
    client.setQueryData(['notes', 'local-default', 'recent-for-today'], [])
    const { ipc } = mount(file('/n.md'), {
      read_md_file: read('正文'),
      md_check_import_status: { already_imported: true, reimport_needed: true, note_id: 'n7', note_title: '旧', imported_at: stored },
      md_import_to_library: { note_id: 'n7', action: 'updated' },
    }, client)
    await waitFor(() => expect(status()).toHaveTextContent(' KB · gbk'))
    const button = screen.getByRole('button', { name: '📥 转存为笔记' })
    await waitFor(() => expect(button).toBeEnabled())
    await userEvent.click(button)
    const question = await screen.findByRole('dialog', { name: '文件已被外部修改' })
    // Nothing to type: the question is answered by its buttons.
    expect(prompt).not.toHaveBeenCalled()
    expect(within(question).queryByRole('textbox')).toBeNull()
    return { ipc, question, client }
  }

  it.each([
    ['覆盖', 'update'],
    ['另存为新笔记', 'as-new'],
    ['跳过', 'skip'],
  ])('a file changed since its import: %s imports with mode %s', async (choice, mode) => {
    const { ipc, question, client } = await reimportAsked()
    await userEvent.click(within(question).getByRole('button', { name: choice }))
    await waitFor(() => expect(screen.getByLabelText('地址')).toHaveTextContent('/notes/n7'))
    // The note lists read before (Today's recent notes) are read again.
    expect(client.getQueryState(['notes', 'local-default', 'recent-for-today'])?.isInvalidated).toBe(true)
    expect(ipc.callsOf('md_import_to_library')[0]).toEqual({
      input: { user_id: 'local-default', path: '/n.md', title: null, body: '正文', mode, existing_note_id: 'n7' },
    })
  })

  it.each([
    ['取消', () => userEvent.click(screen.getByRole('button', { name: '取消' }))],
    ['Escape', () => userEvent.keyboard('{Escape}')],
  ])('a file changed since its import: %s imports nothing', async (_name, dismiss) => {
    const { ipc } = await reimportAsked()
    await dismiss()
    await waitFor(() => expect(screen.queryByRole('dialog', { name: '文件已被外部修改' })).toBeNull())
    expect(ipc.callsOf('md_import_to_library')).toHaveLength(0)
    expect(screen.getByLabelText('地址')).toHaveTextContent('/md-editor')
  })

  it('names the import time in local time, never as stored UTC text', async () => {
    const tz = process.env.TZ
    process.env.TZ = 'Asia/Shanghai'
    try {
      const stored = '2026-12-14T13:01:32.906Z'
      const { question } = await reimportAsked(stored)
      expect(question).toHaveTextContent('该 .md 已在 2026/12/14 21:01 导入库，笔记标题「旧」。')
      expect(question).not.toHaveTextContent(stored)
    } finally {
      if (tz === undefined) delete process.env.TZ
      else process.env.TZ = tz
    }
  })

  it('shows a failed open', async () => {
    mount(file('/gone.md'), { read_md_file: fail('文件不存在: /gone.md') })
    expect(await screen.findByRole('alert')).toHaveTextContent('打开失败：文件不存在: /gone.md')
  })

  it('offers the edits kept for a file that no longer opens to be saved elsewhere, and opens what it wrote', async () => {
    const kept = { key: 'md:/d/删了.md', saved_at: '2026-12-14T07:02:00.000Z', text: '# 删了\n没保存的一行\n' }
    const { ipc } = mount(file('/d/删了.md'), {
      read_md_file: (a: { path: string }) => (a.path === '/d/删了.md' ? fail('文件不存在: /d/删了.md') : read(kept.text)),
      find_recovery_copy: (a: { key: string }) => (a.key === kept.key ? kept : null),
      drop_recovery_copy: null,
      save_md_dialog: '/d/找回.md',
      write_md_file: { size_bytes: 30, mtime_unix_ms: 2 },
    })
    const bar = await screen.findByRole('alert', { name: '留存的修改' })
    expect(bar).toHaveTextContent('这个文件打不开，但程序上次结束时留下了它未保存的修改')
    await userEvent.click(within(bar).getByRole('button', { name: '另存为…' }))
    await waitFor(() => expect(ipc.callsOf('write_md_file')).toHaveLength(1))
    expect(ipc.callsOf('save_md_dialog')).toEqual([{ default_name: '删了.md' }])
    expect(ipc.callsOf('write_md_file')[0]).toMatchObject({ path: '/d/找回.md', content: kept.text })
    expect(ipc.callsOf('drop_recovery_copy')).toEqual([{ key: kept.key }])
    await waitFor(() => expect(status()).toHaveTextContent('/d/找回.md'))
    await waitFor(() => expect(screen.queryByRole('alert', { name: '留存的修改' })).toBeNull())
    expect(await screen.findByText('已另存为：/d/找回.md')).toBeInTheDocument()
  })

  it('drops the edits kept for a file that no longer opens only when told to', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true)
    const { ipc } = mount(file('/d/删了.md'), {
      read_md_file: fail('文件不存在: /d/删了.md'),
      find_recovery_copy: { key: 'md:/d/删了.md', saved_at: '2026-12-14T07:02:00.000Z', text: 'x' },
      drop_recovery_copy: null,
    })
    const bar = await screen.findByRole('alert', { name: '留存的修改' })
    await userEvent.click(within(bar).getByRole('button', { name: '丢弃' }))
    expect(confirm).toHaveBeenLastCalledWith('丢弃「删了.md」未保存的修改？丢弃后无法找回。')
    expect(ipc.callsOf('drop_recovery_copy')).toHaveLength(0)
    await userEvent.click(within(bar).getByRole('button', { name: '丢弃' }))
    await waitFor(() => expect(ipc.callsOf('drop_recovery_copy')).toHaveLength(1))
    await waitFor(() => expect(screen.queryByRole('alert', { name: '留存的修改' })).toBeNull())
  })
})

/** The page's width, changed while it is open as a resized window would. */
function pageWidth(initial: number) {
  const watchers: { fire: (width: number) => void }[] = []
  class FakeResizeObserver {
    constructor(private readonly callback: (entries: { contentRect: { width: number } }[]) => void) {}
    // Only the page's own width is followed here; the editor's watchers stay silent.
    observe(el: Element) {
      if (el.classList.contains('md-editor-page')) watchers.push({ fire: (width) => this.callback([{ contentRect: { width } }]) })
    }
    unobserve() {}
    disconnect() {}
  }
  vi.stubGlobal('ResizeObserver', FakeResizeObserver)
  const resize = (width: number) => act(() => watchers.forEach((w) => w.fire(width)))
  return { settle: () => resize(initial), resize }
}

describe('MdEditor in a narrow window', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
  })
  const NARROW = TWO_PANES_MIN_WIDTH - 1
  const panes = () => ({
    edit: document.querySelector('.md-editor-page__edit') !== null,
    preview: document.querySelector('.md-editor-page__preview') !== null,
  })
  const tabs = () => screen.getAllByRole('tab').map((t) => `${t.textContent}${t.getAttribute('aria-selected') === 'true' ? '*' : ''}`)

  it('shows the editor alone with a toggle to the preview, and 分屏 again once wide', async () => {
    const { settle, resize } = pageWidth(NARROW)
    mount(file('/d/a.md'), { read_md_file: read('# 标题\n正文') })
    await settle()
    await waitFor(() => expect(document.querySelector('.cm-content')).not.toBeNull())
    expect(tabs()).toEqual(['编辑*', '预览'])
    expect(panes()).toEqual({ edit: true, preview: false })
    await userEvent.click(screen.getByRole('tab', { name: '预览' }))
    expect(panes()).toEqual({ edit: false, preview: true })
    expect(await screen.findByRole('heading', { name: '标题' })).toBeInTheDocument()
    await userEvent.click(screen.getByRole('tab', { name: '编辑' }))
    expect(panes()).toEqual({ edit: true, preview: false })
    // Untouched 分屏 comes back when the window widens; a pane picked stays.
    await resize(TWO_PANES_MIN_WIDTH)
    expect(tabs()).toEqual(['编辑*', '预览', '分屏'])
    await userEvent.click(screen.getByRole('tab', { name: '分屏' }))
    expect(panes()).toEqual({ edit: true, preview: true })
    await resize(NARROW)
    expect(tabs()).toEqual(['编辑*', '预览'])
    expect(panes()).toEqual({ edit: true, preview: false })
    await resize(TWO_PANES_MIN_WIDTH)
    expect(tabs()).toEqual(['编辑', '预览', '分屏*'])
    expect(panes()).toEqual({ edit: true, preview: true })
  })

  it('keeps the typed text when the window narrows and widens', async () => {
    const { settle, resize } = pageWidth(1200)
    mount(file('/d/a.md'), { read_md_file: read('正文') })
    await settle()
    await waitFor(() => expect(document.querySelector('.cm-content')).not.toBeNull())
    const view = EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!
    act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: '，补一句' } }))
    await resize(NARROW)
    await resize(TWO_PANES_MIN_WIDTH)
    const now = EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!
    expect(now.state.doc.toString()).toBe('正文，补一句')
    await waitFor(() => expect(status()).toHaveTextContent('●未保存'))
  })
})

describe('MdEditor leave question', () => {
  const LEAVE = '有未保存的修改，确定离开吗？'
  const table = namedTable.map((r) => (r.name === 'MdEditor' ? { ...r, page: MdEditor } : r))
  const handlers = {
    read_md_file: (args: { path: string }) => read(`# ${args.path}`),
    md_add_recent_file: [],
    md_check_import_status: { already_imported: false, reimport_needed: false },
  }
  const where = () => window.location.pathname + window.location.search

  async function openAndEdit(dirty: boolean) {
    const app = renderApp(MD_EDITOR_PATH, { handlers, table, state: file('/d/a.md').state })
    await waitFor(() => expect(status()).toHaveTextContent('/d/a.md · 2.0 KB · gbk'))
    await waitFor(() => expect(document.querySelector('.cm-editor')).not.toBeNull())
    await waitFor(() => expect(app.ipc.listeners.get('open-md-from-argv')?.size).toBe(1))
    if (dirty) {
      const view = EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!
      act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: '\n新写的' }, userEvent: 'input.type' }))
      await waitFor(() => expect(status()).toHaveTextContent('●未保存'))
    }
    return app
  }

  it('asks before a file from a second launch replaces dirty text, and stays when declined', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    const { ipc } = await openAndEdit(true)
    act(() => ipc.emit('open-md-from-argv', '/d/b.md'))
    await waitFor(() => expect(confirm).toHaveBeenCalledWith(LEAVE))
    expect(status()).toHaveTextContent('/d/a.md · 2.0 KB · gbk · ●未保存')
    expect(document.querySelector('.cm-content')).toHaveTextContent('新写的')
    expect(ipc.callsOf('read_md_file')).toEqual([{ path: '/d/a.md' }])

    confirm.mockReturnValue(true)
    act(() => ipc.emit('open-md-from-argv', '/d/b.md'))
    expect(where()).toBe(MD_EDITOR_PATH)
    await waitFor(() => expect(status()).toHaveTextContent('/d/b.md · 2.0 KB · gbk'))
    expect(status()).not.toHaveTextContent('●未保存')
    expect(confirm).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['a second launch', false],
    ['📂 打开 .md', true],
  ])('%s on the open file reads it again and checks its import status again, asking first while dirty', async (_, viaDialog) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    let disk = '# 原来的'
    const { ipc } = await openAndEdit(true)
    ipc.handlers.read_md_file = () => read(disk)
    ipc.handlers.open_md_dialog = () => '/d/a.md'
    disk = '# 外部改过的'
    const openAgain = () =>
      viaDialog ? userEvent.click(screen.getByRole('button', { name: '📂 打开 .md' })) : act(() => ipc.emit('open-md-from-argv', '/d/a.md'))
    await openAgain()
    await waitFor(() => expect(confirm).toHaveBeenCalledWith(LEAVE))
    expect(document.querySelector('.cm-content')).toHaveTextContent('新写的')
    expect(ipc.callsOf('read_md_file')).toHaveLength(1)

    confirm.mockReturnValue(true)
    await openAgain()
    expect(await screen.findByRole('heading', { name: '外部改过的' })).toBeInTheDocument()
    expect(status()).not.toHaveTextContent('●未保存')
    expect(ipc.callsOf('read_md_file')).toHaveLength(2)
    await waitFor(() => expect(ipc.callsOf('md_check_import_status')).toHaveLength(2))
    expect(where()).toBe(MD_EDITOR_PATH)
    expect(status()).toHaveTextContent('/d/a.md')
  })

  it('opens a file from a second launch without asking while the text is clean', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    const { ipc } = await openAndEdit(false)
    act(() => ipc.emit('open-md-from-argv', '/d/c.md'))
    await waitFor(() => expect(status()).toHaveTextContent('/d/c.md · 2.0 KB · gbk'))
    expect(confirm).not.toHaveBeenCalled()
  })

  it('asks on "返回" while dirty, and goes back when confirmed', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    const { router } = mount(file('/d/a.md'), handlers)
    await waitFor(() => expect(status()).toHaveTextContent('/d/a.md · 2.0 KB · gbk'))
    await waitFor(() => expect(document.querySelector('.cm-editor')).not.toBeNull())
    await userEvent.click(screen.getByRole('button', { name: '返回' }))
    expect(confirm).not.toHaveBeenCalled()
    await waitFor(() => expect(router.state.location.pathname).toBe('/start'))
    act(() => void router.navigate(MD_EDITOR_PATH, { state: file('/d/a.md').state }))
    await waitFor(() => expect(document.querySelector('.cm-editor')).not.toBeNull())
    const view = EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!
    act(() => view.dispatch({ changes: { from: 0, insert: '改' }, userEvent: 'input.type' }))
    await waitFor(() => expect(status()).toHaveTextContent('●未保存'))
    await userEvent.click(screen.getByRole('button', { name: '返回' }))
    await waitFor(() => expect(confirm).toHaveBeenCalledWith(LEAVE))
    expect(router.state.location.pathname).toBe('/md-editor')
    confirm.mockReturnValue(true)
    await userEvent.click(screen.getByRole('button', { name: '返回' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/start'))
  })
})

describe('MdEditor: a large file', () => {
  // Long enough that the editor hands its text over only after a pause in
  // typing; the split preview holds one long code block.
  const big = `# 大文件\n\n\`\`\`\n${'一行\n'.repeat(Math.ceil(LARGE_TEXT_CHARS / 3))}\`\`\`\n`

  it.each([
    ['the save key in the editor', (cm: HTMLElement) => fireEvent.keyDown(cm, { key: 's', ctrlKey: true })],
    ['the save button', () => fireEvent.click(screen.getByRole('button', { name: '💾 保存' }))],
  ])('is unsaved at the first key and %s writes the text typed last', async (_, save) => {
    const { ipc } = mount(file('/d/big.md'), {
      read_md_file: read(big, { encoding: 'utf-8' }),
      write_md_file: { size_bytes: 9, mtime_unix_ms: 2 },
    })
    await waitFor(() => expect(document.querySelector('.cm-editor')).not.toBeNull())
    const view = EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!
    await waitFor(() => expect(view.state.doc.length).toBe(big.length))
    expect(status()).not.toHaveTextContent('●未保存')
    act(() => view.dispatch({ changes: { from: 0, insert: '新' }, userEvent: 'input.type' }))
    expect(status()).toHaveTextContent('●未保存')
    act(() => view.dispatch({ changes: { from: 1, insert: '写' }, userEvent: 'input.type' }))
    act(() => save(view.contentDOM))
    await waitFor(() => expect(ipc.callsOf('write_md_file')).toHaveLength(1))
    expect((ipc.callsOf('write_md_file')[0] as { content: string }).content).toBe(`新写${big}`)
  })
})

/** A handler that answers only once released. */
function held(answer: unknown) {
  let release!: () => void
  const gate = new Promise<void>((r) => (release = r))
  return {
    handler: async () => (await gate, answer),
    // Released, and every continuation of the answer run (a task later).
    release: () =>
      act(async () => {
        release()
        await new Promise((r) => setTimeout(r, 0))
      }),
  }
}

const type = (box: HTMLElement, text: string) => {
  const view = EditorView.findFromDOM(box)!
  act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: text }, userEvent: 'input.type' }))
}
const saveKey = (box: HTMLElement) => fireEvent.keyDown(box, { key: 's', ctrlKey: true })
const unloadAsks = () => {
  const ev = new Event('beforeunload', { cancelable: true })
  window.dispatchEvent(ev)
  return ev.defaultPrevented
}

describe('MdEditor: a save with nothing typed since the last read or save', () => {
  it('writes nothing', async () => {
    const { ipc } = mount(file('/d/a.md'), { read_md_file: read('正文'), write_md_file: { size_bytes: 20, mtime_unix_ms: 2 } })
    const box = await screen.findByRole('textbox')
    saveKey(box)
    type(box, '！')
    saveKey(box)
    await waitFor(() => expect(ipc.callsOf('write_md_file')).toHaveLength(1))
    await waitFor(() => expect(status()).not.toHaveTextContent('●未保存'))
    saveKey(box)
    saveKey(box)
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0))
    })
    expect(ipc.callsOf('write_md_file')).toEqual([expect.objectContaining({ path: '/d/a.md', content: '正文！' })])
  })
})

describe('MdEditor: the text arrives before any typing', () => {
  it.each([
    ['a Markdown file', file('/d/a.md'), 'read_md_file', read('# 原文\n正文')],
    ['a converted document', file('/d/a.md', '/d/a.docx'), 'convert_external_file', { markdown: '# 原文\n正文', source_format: 'docx', fallback_used: false }],
  ])('offers no editor while %s loads, then its text, editable', async (_, at, cmd, answer) => {
    const load = held(answer)
    const { ipc } = mount(at, { [cmd]: load.handler, write_md_file: { size_bytes: 20, mtime_unix_ms: 2 } })
    await waitFor(() => expect(ipc.callsOf(cmd)).toHaveLength(1))
    expect(screen.queryByRole('textbox')).toBeNull()
    expect(screen.getAllByText('加载中…').length).toBeGreaterThan(0)
    expect(screen.queryByText('空文件')).toBeNull()
    expect(screen.getByRole('button', { name: '💾 另存为' })).toBeDisabled()
    expect(screen.getByRole('button', { name: '📥 转存为笔记' })).toBeDisabled()

    await load.release()
    const box = await screen.findByRole('textbox')
    expect(box).toHaveTextContent('# 原文正文')
    expect(await screen.findByRole('heading', { name: '原文' })).toBeInTheDocument()
    expect(status()).not.toHaveTextContent('●未保存')
    type(box, '\n新写的')
    expect(status()).toHaveTextContent('●未保存')
    saveKey(box)
    await waitFor(() => expect(ipc.callsOf('write_md_file')).toHaveLength(1))
    expect(ipc.callsOf('write_md_file')[0]).toMatchObject({ path: '/d/a.md', content: '# 原文\n正文\n新写的' })
  })

  it.each([
    ['arrives', read('# 第二个'), 'heading'],
    ['cannot be read', fail('权限不足: /d/b.md'), 'error'],
  ])('opening another file: nothing of the first stays editable while the second %s', async (_, answer, outcome) => {
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const second = held(answer)
    const { ipc, router } = mount(file('/d/a.md'), {
      read_md_file: (a: { path: string }) => (a.path === '/d/a.md' ? read('# 第一个') : second.handler()),
      write_md_file: { size_bytes: 20, mtime_unix_ms: 2 },
    })
    type(await screen.findByRole('textbox'), '\n改')
    act(() => void router.navigate(MD_EDITOR_PATH, { state: file('/d/b.md').state }))
    await waitFor(() => expect(ipc.callsOf('read_md_file')).toHaveLength(2))
    expect(screen.queryByRole('textbox')).toBeNull()
    expect(screen.queryByRole('heading', { name: '第一个' })).toBeNull()
    expect(status()).not.toHaveTextContent('●未保存')
    expect(screen.getByRole('button', { name: '💾 保存' })).toBeDisabled()
    expect(screen.getByRole('button', { name: '💾 另存为' })).toBeDisabled()

    await second.release()
    if (outcome === 'heading') {
      expect(await screen.findByRole('heading', { name: '第二个' })).toBeInTheDocument()
      expect(screen.getByRole('textbox')).toHaveTextContent('# 第二个')
    } else {
      expect(await screen.findByRole('alert')).toHaveTextContent('打开失败：权限不足: /d/b.md')
      // The status names the file that failed, not the size and encoding of the one before.
      expect(status()).toHaveTextContent('/d/b.md · 未能打开')
      expect(status()).not.toHaveTextContent('gbk')
      // Nothing to type into, nothing to save over the unread file.
      expect(screen.queryByRole('textbox')).toBeNull()
      expect(screen.queryByText('空文件')).toBeNull()
      expect(screen.getByRole('button', { name: '💾 另存为' })).toBeDisabled()
    }
    expect(ipc.callsOf('write_md_file')).toHaveLength(0)
  })

  it('keeps "空文件" for a file that is truly empty', async () => {
    mount(file('/d/empty.md'), { read_md_file: read('') })
    expect(await screen.findByText('空文件')).toBeInTheDocument()
    expect(screen.getByRole('textbox')).toBeInTheDocument()
  })
})

describe('MdEditor: saves and later typing', () => {
  it.each([
    ['typing goes on while the save is out', '！', true],
    ['nothing is typed meanwhile', '', false],
  ])('%s', async (_, later, unsaved) => {
    const write = held({ size_bytes: 20, mtime_unix_ms: 2 })
    const { ipc } = mount(file('/d/a.md'), { read_md_file: read('正文'), write_md_file: write.handler })
    const box = await screen.findByRole('textbox')
    type(box, '一')
    saveKey(box)
    await waitFor(() => expect(ipc.callsOf('write_md_file')).toHaveLength(1))
    if (later) type(box, later)
    await write.release()
    expect(await screen.findByText('已保存 (0.0 KB)')).toBeInTheDocument()
    expect(status().textContent?.includes('●未保存')).toBe(unsaved)
    expect(screen.getByRole('button', { name: '💾 保存' }).hasAttribute('disabled')).toBe(!unsaved)
    expect(unloadAsks()).toBe(unsaved)
  })

  it.each([
    ['declined', false],
    ['accepted', true],
  ])('a save over a file changed outside asks first (%s)', async (_, overwrite) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(overwrite)
    const { ipc } = mount(file('/d/a.md'), {
      read_md_file: read('正文'),
      // The backend refuses while the save names the file as it was read.
      write_md_file: (a: Record<string, unknown>) => ('expected_mtime_unix_ms' in a ? fail('文件已在外部修改') : { size_bytes: 9, mtime_unix_ms: 5 }),
    })
    const box = await screen.findByRole('textbox')
    type(box, '改')
    saveKey(box)
    await waitFor(() => expect(confirm).toHaveBeenCalledWith('文件已在外部修改，仍要覆盖吗？'))
    const calls = ipc.callsOf('write_md_file')
    expect(calls[0]).toMatchObject({ path: '/d/a.md', content: '正文改', expected_size_bytes: 2048, expected_mtime_unix_ms: 1 })
    if (overwrite) {
      expect(await screen.findByText('已保存 (0.0 KB)')).toBeInTheDocument()
      expect(ipc.callsOf('write_md_file')).toHaveLength(2)
      expect(ipc.callsOf('write_md_file')[1]).toEqual({ path: '/d/a.md', content: '正文改', encoding: 'gbk' })
      expect(status()).not.toHaveTextContent('●未保存')
      // The next save names the file as this one left it.
      type(box, '再')
      saveKey(box)
      await waitFor(() => expect(ipc.callsOf('write_md_file')).toHaveLength(3))
      expect(ipc.callsOf('write_md_file')[2]).toMatchObject({ expected_size_bytes: 9, expected_mtime_unix_ms: 5 })
    } else {
      expect(ipc.callsOf('write_md_file')).toHaveLength(1)
      expect(status()).toHaveTextContent('●未保存')
      expect(screen.queryByText(/已保存/)).toBeNull()
      expect(screen.queryByRole('alert')).toBeNull()
    }
  })

  it('says once after a GBK save how many characters were written as references', async () => {
    const { ipc } = mount(file('/d/a.md'), {
      read_md_file: read('正文'),
      write_md_file: { size_bytes: 30, mtime_unix_ms: 5, outside_gbk: 2 },
    })
    const box = await screen.findByRole('textbox')
    type(box, '😀𠀀')
    saveKey(box)
    expect(await screen.findByText('已保存 (0.0 KB)，2 个字符超出 GBK，已写为 &#…; 形式')).toBeInTheDocument()
    expect(ipc.callsOf('write_md_file')[0]).toMatchObject({ encoding: 'gbk', content: '正文😀𠀀' })
  })

  it('a save that ends after another file opened leaves that file as it is', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    const write = held({ size_bytes: 99_999, mtime_unix_ms: 2 })
    const { ipc, router } = mount(file('/d/a.md'), {
      read_md_file: (a: { path: string }) => read(`# ${a.path}`),
      write_md_file: write.handler,
    })
    const first = await screen.findByRole('textbox')
    type(first, '改')
    saveKey(first)
    await waitFor(() => expect(ipc.callsOf('write_md_file')).toHaveLength(1))
    act(() => void router.navigate(MD_EDITOR_PATH, { state: file('/d/b.md').state }))
    expect(await screen.findByRole('heading', { name: '/d/b.md' })).toBeInTheDocument()
    type(screen.getByRole('textbox'), '新')
    await write.release()
    expect(status()).toHaveTextContent('/d/b.md · 2.0 KB · gbk · ●未保存')
    expect(screen.queryByText(/已保存/)).toBeNull()
  })
})

describe('MdEditor: what a save writes and says after the file moved on', () => {
  it('the same file opened again offers no editor until its text is read again', async () => {
    const { ipc, router } = mount(file('/d/a.md'), { read_md_file: read('# 第一次') })
    expect(await screen.findByRole('heading', { name: '第一次' })).toBeInTheDocument()
    const again = held(read('# 第二次'))
    ipc.handlers.read_md_file = again.handler
    act(() => void router.navigate(MD_EDITOR_PATH, { state: file('/d/a.md').state }))
    await waitFor(() => expect(ipc.callsOf('read_md_file')).toHaveLength(2))
    // Typing here would be replaced by the text on its way.
    expect(screen.queryByRole('textbox')).toBeNull()
    expect(status()).toHaveTextContent('/d/a.md · 读取中…')
    await again.release()
    expect(await screen.findByRole('heading', { name: '第二次' })).toBeInTheDocument()
    expect(screen.getByRole('textbox')).toHaveTextContent('# 第二次')
  })

  it('a document converted again after a save is written by the next save', async () => {
    let markdown = '# 第一版'
    const { ipc } = mount(file('/d/r.md', '/d/r.docx'), {
      convert_external_file: () => ({ markdown, source_format: 'docx', fallback_used: false }),
      md_get_file_info: fail('文件不存在: /d/r.md'),
      write_md_file: { size_bytes: 12, mtime_unix_ms: 2 },
    })
    const box = await screen.findByRole('textbox')
    saveKey(box)
    await waitFor(() => expect(ipc.callsOf('write_md_file')).toHaveLength(1))
    expect(await screen.findByText('已保存 (0.0 KB)')).toBeInTheDocument()
    markdown = '# 第二版'
    await userEvent.click(screen.getByRole('button', { name: '重新转换' }))
    expect(await screen.findByText('已从原文件重新转换（未保存到磁盘）')).toBeInTheDocument()
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    saveKey(screen.getByRole('textbox'))
    await waitFor(() => expect(ipc.callsOf('write_md_file')).toHaveLength(2))
    expect(ipc.callsOf('write_md_file')[1]).toMatchObject({ path: '/d/r.md', content: '# 第二版' })
  })

  it('a save asked over an existing Markdown file writes the converted text there, even when another file opened meanwhile', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    const info = held(read(''))
    const { ipc, router } = mount(file('/d/r.md', '/d/r.docx'), {
      convert_external_file: { markdown: '# 报告', source_format: 'docx', fallback_used: false },
      md_get_file_info: info.handler,
      read_md_file: read('# 别的文件'),
      write_md_file: { size_bytes: 9, mtime_unix_ms: 2 },
    })
    saveKey(await screen.findByRole('textbox'))
    await waitFor(() => expect(ipc.callsOf('md_get_file_info')).toHaveLength(2))
    act(() => void router.navigate(MD_EDITOR_PATH, { state: file('/d/b.md').state }))
    expect(await screen.findByRole('heading', { name: '别的文件' })).toBeInTheDocument()
    await info.release()
    await waitFor(() => expect(confirm).toHaveBeenCalledWith('覆盖已有文件 /d/r.md？'))
    await waitFor(() => expect(ipc.callsOf('write_md_file')).toHaveLength(1))
    expect(ipc.callsOf('write_md_file')[0]).toMatchObject({ path: '/d/r.md', content: '# 报告' })
    // The file shown now is left as it is.
    expect(status()).toHaveTextContent('/d/b.md · 2.0 KB · gbk')
    expect(screen.queryByText(/已保存/)).toBeNull()
  })

  it('另存为 says where the text went once the new file is open', async () => {
    const { ipc } = mount(file('/d/a.md'), {
      read_md_file: (a: { path: string }) => read(`# ${a.path}`),
      save_md_dialog: '/d/copy.md',
      write_md_file: { size_bytes: 9, mtime_unix_ms: 2 },
    })
    type(await screen.findByRole('textbox'), '改')
    await userEvent.click(screen.getByRole('button', { name: '💾 另存为' }))
    expect(await screen.findByRole('heading', { name: '/d/copy.md' })).toBeInTheDocument()
    expect(ipc.callsOf('write_md_file')).toEqual([{ path: '/d/copy.md', content: '# /d/a.md改', encoding: 'gbk' }])
    expect(ipc.callsOf('save_md_dialog')).toEqual([{ default_name: 'a.md' }])
    expect(screen.getByText('已另存为：/d/copy.md')).toBeInTheDocument()
    expect(status()).not.toHaveTextContent('●未保存')
  })
})
