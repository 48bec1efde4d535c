// The Markdown file editor's engine without its layout: which file it works
// on, what the quit question learns from it, and what an end that cannot
// ask keeps and the next open offers.  One table of cases.
import { act, render, waitFor } from '@testing-library/react'
import { QueryClientProvider } from '@tanstack/react-query'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { describe, expect, it, vi } from 'vitest'
import { CHANGED_OUTSIDE_QUESTION, CHANGED_SINCE_COPY, useMdFile, type MdFile } from '../../../src/features/notes/useMdFile'
import { AdapterProvider } from '../../../src/lib/adapter'
import { DesktopAdapter } from '../../../src/lib/adapter/desktop'
import { endKeepingUnsaved, quitCheck, saveUnsaved } from '../../../src/platform/flush'
import { MD_EDITOR_PATH, mdOpenState } from '../../../src/utils/mdPath'
import { createFakeIpc, fail, LOCAL_USER, type FakeIpc } from '../../support/fakeIpc'
import { testQueryClient } from '../../support/renderApp'

const read = (content: string) => ({ content, encoding: 'gbk', size_bytes: 10, mtime_unix_ms: 1, bom_detected: false, had_replacement_chars: false })
const kept = (text: string) => ({ key: 'md:/d/a.md', saved_at: '2026-12-14T07:02:00.000Z', text })

type Entry = string | { pathname: string; state: unknown }
const chosen = (path: string, external: string | null = null): Entry => ({ pathname: MD_EDITOR_PATH, state: mdOpenState({ path, external }) })

async function mount(at: Entry, handlers: Record<string, unknown>): Promise<{ ipc: FakeIpc; file: () => MdFile; unmount: () => void }> {
  const ipc = createFakeIpc({
    get_local_user: LOCAL_USER,
    md_add_recent_file: [],
    md_check_import_status: { already_imported: false, reimport_needed: false },
    find_recovery_copy: null,
    drop_recovery_copy: null,
    ...handlers,
  })
  const box: { current: MdFile | null } = { current: null }
  function Probe() {
    box.current = useMdFile()
    return null
  }
  const router = createMemoryRouter([{ path: '*', element: <Probe /> }], { initialEntries: [at] })
  const view = render(
    <QueryClientProvider client={testQueryClient()}>
      <AdapterProvider value={new DesktopAdapter(ipc)}>
        <RouterProvider router={router} />
      </AdapterProvider>
    </QueryClientProvider>,
  )
  return { ipc, file: () => box.current!, unmount: view.unmount }
}

interface Case {
  name: string
  at: Entry
  handlers?: Record<string, unknown>
  /** Answer to window.confirm. */
  confirm?: boolean
  /** What the user does once the text is there. */
  act?: (f: MdFile) => void
  expect: {
    state: MdFile['textState']
    content?: string
    dirty: boolean
    quit: { unsaved: number; can_save: boolean }
    /** The commands that ran, by name and count. */
    calls: Record<string, number>
    asked?: string
  }
}

const cases: Case[] = [
  {
    name: 'an address alone names no file',
    at: '/md-editor?path=%2Fhome%2Fu%2F.config%2Fautostart%2Fx.desktop',
    handlers: { read_md_file: read('x') },
    expect: { state: 'none', dirty: false, quit: { unsaved: 0, can_save: true }, calls: { read_md_file: 0, find_recovery_copy: 0 } },
  },
  {
    name: 'a chosen file reads, clean: quitting has nothing to ask',
    at: chosen('/d/a.md'),
    handlers: { read_md_file: read('正文') },
    expect: { state: 'ready', content: '正文', dirty: false, quit: { unsaved: 0, can_save: true }, calls: { read_md_file: 1, md_add_recent_file: 1 } },
  },
  {
    name: 'an edit is unsaved input the quit question can save',
    at: chosen('/d/a.md'),
    handlers: { read_md_file: read('正文') },
    act: (f) => {
      f.edited()
      f.changed('正文改')
    },
    expect: { state: 'ready', content: '正文改', dirty: true, quit: { unsaved: 1, can_save: true }, calls: { write_md_file: 0 } },
  },
  {
    name: 'an indent taken back (Tab, then Shift+Tab) leaves the file as it was: nothing unsaved',
    at: chosen('/d/a.md'),
    handlers: { read_md_file: read('正文') },
    act: (f) => {
      f.edited()
      f.changed('  正文')
      f.edited()
      f.changed('正文')
    },
    expect: { state: 'ready', content: '正文', dirty: false, quit: { unsaved: 0, can_save: true }, calls: { write_md_file: 0 } },
  },
  {
    name: 'a relative path is refused before anything is read',
    at: chosen('notes.md'),
    handlers: { read_md_file: read('x') },
    expect: { state: 'failed', dirty: false, quit: { unsaved: 0, can_save: true }, calls: { read_md_file: 0, md_add_recent_file: 0 } },
  },
  {
    name: 'a kept copy is offered and taken back as unsaved text',
    at: chosen('/d/a.md'),
    handlers: { read_md_file: read('正文'), find_recovery_copy: kept('正文和没保存的') },
    confirm: true,
    expect: {
      state: 'ready',
      content: '正文和没保存的',
      dirty: true,
      quit: { unsaved: 1, can_save: true },
      calls: { find_recovery_copy: 1, drop_recovery_copy: 1 },
      asked: '发现未保存的修改（',
    },
  },
  {
    name: 'a kept copy declined leaves the file as read and is dropped',
    at: chosen('/d/a.md'),
    handlers: { read_md_file: read('正文'), find_recovery_copy: kept('别的') },
    confirm: false,
    expect: { state: 'ready', content: '正文', dirty: false, quit: { unsaved: 0, can_save: true }, calls: { drop_recovery_copy: 1 }, asked: '发现未保存的修改（' },
  },
  {
    name: 'a kept copy equal to the file is dropped without asking',
    at: chosen('/d/a.md'),
    handlers: { read_md_file: read('正文'), find_recovery_copy: kept('正文') },
    expect: { state: 'ready', content: '正文', dirty: false, quit: { unsaved: 0, can_save: true }, calls: { drop_recovery_copy: 1 } },
  },
  {
    name: 'a document converts beside itself; the conversion alone is not unsaved input',
    at: chosen('/d/r.md', '/d/r.docx'),
    handlers: { convert_external_file: { markdown: '# 报告', source_format: 'docx', fallback_used: false }, md_get_file_info: fail('文件不存在') },
    expect: { state: 'ready', content: '# 报告', dirty: false, quit: { unsaved: 0, can_save: true }, calls: { convert_external_file: 1, read_md_file: 0 } },
  },
  {
    name: 'a file that cannot be read offers nothing to save',
    at: chosen('/d/gone.md'),
    handlers: { read_md_file: fail('文件不存在: /d/gone.md') },
    expect: { state: 'failed', dirty: false, quit: { unsaved: 0, can_save: true }, calls: { md_add_recent_file: 0 } },
  },
]

// A copy kept over the file as it was: when the file changed outside since,
// the offer says so and the text taken back saves only after the
// outside-change question; over the file unchanged, nothing more is asked.
describe('useMdFile: a kept copy and the file changed since', () => {
  it.each([
    ['changed since', { size_bytes: 5, mtime_unix_ms: 0 }, true],
    ['unchanged', { size_bytes: 10, mtime_unix_ms: 1 }, false],
  ])('the file %s', async (_name, over, changed) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    const { ipc, file, unmount } = await mount(chosen('/d/a.md'), {
      read_md_file: read('别人改过的正文'),
      find_recovery_copy: { ...kept('正文和没保存的'), base: JSON.stringify(over) },
      write_md_file: changed ? fail('文件已在外部修改') : { size_bytes: 20, mtime_unix_ms: 3 },
    })
    await waitFor(() => expect(file().content).toBe('正文和没保存的'))
    expect(confirm.mock.calls[0][0]).toMatch(/^发现未保存的修改（/)
    expect(String(confirm.mock.calls[0][0]).includes(CHANGED_SINCE_COPY)).toBe(changed)
    confirm.mockReturnValue(false)
    await act(() => file().save())
    expect(ipc.callsOf('write_md_file')[0]).toMatchObject({ expected_size_bytes: over.size_bytes, expected_mtime_unix_ms: over.mtime_unix_ms })
    expect(confirm.mock.calls.some((c) => c[0] === CHANGED_OUTSIDE_QUESTION)).toBe(changed)
    expect(ipc.callsOf('write_md_file')).toHaveLength(1)
    expect(file().dirty).toBe(changed)
    unmount()
  })
})

describe('useMdFile', () => {
  it.each(cases)('$name', async (c) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(c.confirm ?? false)
    const { ipc, file, unmount } = await mount(c.at, c.handlers ?? {})
    if (c.expect.state !== 'none') await waitFor(() => expect(file().textState).toBe(c.expect.state))
    await act(async () => new Promise((r) => setTimeout(r, 0)))
    if (c.act) act(() => c.act!(file()))
    if (c.expect.content !== undefined) expect(file().content).toBe(c.expect.content)
    expect(file().dirty).toBe(c.expect.dirty)
    expect(await quitCheck()).toEqual(c.expect.quit)
    for (const [cmd, n] of Object.entries(c.expect.calls)) expect(ipc.callsOf(cmd), cmd).toHaveLength(n)
    if (c.expect.asked) expect(confirm.mock.calls[0]?.[0]).toContain(c.expect.asked)
    else expect(confirm).not.toHaveBeenCalled()
    unmount()
    expect(await quitCheck()).toEqual({ unsaved: 0, can_save: true })
  })

  it.each([
    ['保存 saves the text, and quitting has nothing left to ask', 'save'],
    ['an end that cannot ask keeps a copy under the file, and writes nothing', 'end'],
  ])('%s', async (_, step) => {
    const { ipc, file, unmount } = await mount(chosen('/d/a.md'), {
      read_md_file: read('正文'),
      write_md_file: { size_bytes: 12, mtime_unix_ms: 2 },
    })
    await waitFor(() => expect(file().textState).toBe('ready'))
    act(() => {
      file().edited()
      file().changed('正文！')
    })
    if (step === 'save') {
      expect(await act(() => saveUnsaved())).toBe(true)
      expect(ipc.callsOf('write_md_file')).toEqual([
        { path: '/d/a.md', content: '正文！', encoding: 'gbk', expected_size_bytes: 10, expected_mtime_unix_ms: 1 },
      ])
      await waitFor(() => expect(file().dirty).toBe(false))
      expect(await quitCheck()).toEqual({ unsaved: 0, can_save: true })
    } else {
      expect(await act(() => endKeepingUnsaved())).toEqual({
        copies: [{ key: 'md:/d/a.md', text: '正文！', base: JSON.stringify({ size_bytes: 10, mtime_unix_ms: 1 }) }],
      })
      expect(ipc.callsOf('write_md_file')).toHaveLength(0)
    }
    unmount()
  })

  it('a save the user declines (a change made outside) keeps the program from quitting', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(false)
    const { file, unmount } = await mount(chosen('/d/a.md'), {
      read_md_file: read('正文'),
      write_md_file: fail('文件已在外部修改'),
    })
    await waitFor(() => expect(file().textState).toBe('ready'))
    act(() => {
      file().edited()
      file().changed('正文改')
    })
    expect(await act(() => saveUnsaved())).toBe(false)
    expect(file().dirty).toBe(true)
    expect(await quitCheck()).toEqual({ unsaved: 1, can_save: true })
    unmount()
  })
})
