import { act, render, waitFor } from '@testing-library/react'
import { QueryClientProvider } from '@tanstack/react-query'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { DELETED_ELSEWHERE, keptBothNotice, useNoteAutosave, type NoteAutosave } from '../../../src/features/notes/useNoteAutosave'
import { END_FLUSH_WAIT_MS, endKeepingUnsaved, quitCheck, saveUnsaved } from '../../../src/platform/flush'
import { AdapterProvider } from '../../../src/lib/adapter'
import { DesktopAdapter } from '../../../src/lib/adapter/desktop'
import { createFakeIpc, fail, LOCAL_USER } from '../../support/fakeIpc'
import { note } from '../../support/records'
import { testQueryClient } from '../../support/renderApp'

const stored: Record<string, unknown> = { ...note('n1', { title: '旧标题', body: '旧正文' }) }

/** A handler whose answers wait, one by one, until release(); `latest` reads the note as the saves left it. */
function gated(answers: unknown[]) {
  const waiting: (() => void)[] = []
  let n = 0
  let latest: Record<string, unknown> = stored
  return {
    handler: async (args: { input: Record<string, unknown> }) => {
      const answer = answers[Math.min(n++, answers.length - 1)]
      await new Promise<void>((r) => waiting.push(r))
      if (answer !== 'echo') return answer
      latest = { ...latest, ...args.input }
      return latest
    },
    latest: () => latest,
    release: async () => {
      await act(async () => waiting.shift()?.())
    },
  }
}

interface Harness {
  ipc: ReturnType<typeof createFakeIpc>
  saver: () => NoteAutosave
  saves: () => [unknown, unknown][]
  advance: (ms: number) => Promise<void>
  run: (f: (s: NoteAutosave) => unknown) => Promise<void>
  unmount: () => void
  router: ReturnType<typeof createMemoryRouter>
}

async function mount(handlers: Record<string, unknown> = {}, renders = { count: 0 }, at = '/notes/n1'): Promise<Harness> {
  const ipc = createFakeIpc({
    get_local_user: LOCAL_USER,
    get_note: stored,
    list_note_entities: [],
    update_note: (args: { input: Record<string, unknown> }) => ({ ...stored, ...args.input }),
    ...handlers,
  })
  const box: { current: NoteAutosave | null } = { current: null }
  function Probe() {
    renders.count++
    box.current = useNoteAutosave('n1', 'local-default')
    return null
  }
  const router = createMemoryRouter(
    [
      { path: '/notes/n1', element: <Probe /> },
      { path: '/elsewhere', element: <p>elsewhere</p> },
    ],
    { initialEntries: [at] },
  )
  const utils = render(
    <QueryClientProvider client={testQueryClient()}>
      <AdapterProvider value={new DesktopAdapter(ipc)}>
        <RouterProvider router={router} />
      </AdapterProvider>
    </QueryClientProvider>,
  )
  await waitFor(() => expect(box.current?.note).not.toBeUndefined())
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  return {
    ipc,
    saver: () => box.current!,
    saves: () => ipc.callsOf('update_note').map((a) => [(a.input as { title: unknown }).title, (a.input as { body: unknown }).body]),
    advance: async (ms) => {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(ms)
      })
    },
    run: async (f) => {
      await act(async () => {
        await f(box.current!)
      })
    },
    unmount: () => utils.unmount(),
    router,
  }
}

/** Types a title and a body the way the page does (the editor marks each edit). */
const edit = (s: NoteAutosave, title: string, body?: string) => {
  s.onTitle(title)
  if (body !== undefined) {
    s.onBody(body)
    s.changed()
  }
}

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('useNoteAutosave', () => {
  it.each<{
    name: string
    handlers?: Record<string, unknown>
    steps: (h: Harness) => Promise<void>
    saves: [unknown, unknown][]
    status?: string
    failure?: string | null
  }>([
    {
      name: 'a change saves once, three seconds after the last one',
      steps: async (h) => {
        await h.run((s) => edit(s, '新'))
        await h.advance(2000)
        await h.run((s) => edit(s, '新标题', '新正文'))
        await h.advance(2999)
        expect(h.saves()).toEqual([])
        await h.advance(1)
      },
      saves: [['新标题', '新正文']],
      status: 'saved',
      failure: null,
    },
    {
      name: 'typing without a pause saves at most ten seconds after the first unsaved change, then again',
      steps: async (h) => {
        for (let i = 1; i <= 10; i++) {
          await h.run((s) => edit(s, '标题', '字'.repeat(i)))
          await h.advance(1000)
        }
        expect(h.saves()).toEqual([['标题', '字'.repeat(10)]])
        for (let i = 11; i <= 21; i++) {
          await h.run((s) => edit(s, '标题', '字'.repeat(i)))
          await h.advance(1000)
        }
      },
      saves: [
        ['标题', '字'.repeat(10)],
        ['标题', '字'.repeat(20)],
      ],
      status: 'saved',
    },
    {
      name: 'no change saves nothing, however long the page stays',
      steps: async (h) => {
        await h.advance(60_000)
        await h.run((s) => s.persist(false))
      },
      saves: [],
      status: 'idle',
    },
    {
      name: 'an edit taken back before the save (an indent, then Shift+Tab) saves nothing',
      steps: async (h) => {
        await h.run((s) => edit(s, '旧标题', '  旧正文'))
        await h.advance(1000)
        await h.run((s) => edit(s, '旧标题', '旧正文'))
        await h.advance(3000)
        await h.run((s) => s.persist(false))
      },
      saves: [],
      status: 'idle',
    },
    {
      name: 'a forced save sends the draft even when nothing changed',
      steps: (h) => h.run((s) => s.persist(true)),
      saves: [['旧标题', '旧正文']],
      status: 'saved',
    },
    {
      name: 'an empty title is stored as （无标题）',
      steps: (h) => h.run((s) => (edit(s, '  '), s.persist(false))),
      saves: [['（无标题）', '旧正文']],
    },
    {
      name: 'a failed save keeps the edits unsaved and says why; the next save sends them again',
      handlers: { update_note: fail('磁盘已满') },
      steps: async (h) => {
        await h.run((s) => (edit(s, '甲'), s.persist(false)))
        expect(h.saver().status).toBe('error')
        await h.run((s) => s.persist(false))
      },
      saves: [
        ['甲', '旧正文'],
        ['甲', '旧正文'],
      ],
      status: 'error',
      failure: '磁盘已满',
    },
    {
      name: 'a note deleted elsewhere is reported, and offered as a new note',
      handlers: { update_note: null },
      steps: (h) => h.run((s) => (edit(s, '甲'), s.persist(false))),
      saves: [['甲', '旧正文']],
      status: 'error',
      failure: DELETED_ELSEWHERE,
    },
    {
      name: 'hiding the page saves at once',
      steps: async (h) => {
        await h.run((s) => edit(s, '甲'))
        vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
        await h.run(() => document.dispatchEvent(new Event('visibilitychange')))
      },
      saves: [['甲', '旧正文']],
    },
    {
      name: 'the program saves before it quits',
      steps: async (h) => {
        await h.run((s) => edit(s, '甲'))
        await h.run(() => window.__TANDREL_FLUSH__?.())
      },
      saves: [['甲', '旧正文']],
    },
    {
      name: 'leaving the page saves its edits',
      steps: async (h) => {
        await h.run((s) => edit(s, '甲'))
        h.unmount()
        await h.advance(0)
      },
      saves: [['甲', '旧正文']],
    },
    {
      name: 'a released note saves nothing more',
      steps: async (h) => {
        await h.run((s) => (edit(s, '甲'), s.release()))
        await h.advance(10_000)
        h.unmount()
        await h.advance(0)
      },
      saves: [],
    },
    {
      name: 'a missing note saves nothing, even when forced',
      handlers: { get_note: null },
      steps: (h) => h.run(async (s) => expect(await s.persist(true)).toBe(true)),
      saves: [],
    },
  ])('$name', async ({ handlers, steps, saves, status, failure }) => {
    const h = await mount(handlers)
    await steps(h)
    expect(h.saves()).toEqual(saves)
    if (status !== undefined) expect(h.saver().status).toBe(status)
    if (failure !== undefined) expect(h.saver().failure).toBe(failure)
  })

  it('draws the page again only as its save label changes, and not at all while hidden', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'], shouldAdvanceTime: true })
    const renders = { count: 0 }
    const h = await mount({}, renders)
    const settled = renders.count
    // Never saved: the label says "未修改" however long the page stays.
    await h.advance(60_000)
    expect(renders.count - settled).toBeLessThanOrEqual(1)
    const hidden = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
    await act(async () => {
      document.dispatchEvent(new Event('visibilitychange'))
    })
    const before = renders.count
    await h.advance(10 * 60_000)
    expect(renders.count).toBe(before)
    hidden.mockRestore()
  })

  it('sends a change made during a save next, as the whole draft, once the first has answered', async () => {
    const g = gated(['echo', 'echo'])
    const h = await mount({ update_note: g.handler, get_note: () => g.latest() })
    let first!: Promise<boolean>
    await h.run((s) => {
      edit(s, '甲')
      first = s.persist(false)
    })
    expect(h.saver().status).toBe('saving')
    await h.run((s) => (edit(s, '甲', '乙'), void s.persist(false)))
    expect(h.saves()).toEqual([['甲', '旧正文']])
    await g.release()
    // The second goes at once: the page stays "saving" until it answers.
    expect(h.saver().status).toBe('saving')
    await g.release()
    expect(await first).toBe(true)
    expect(h.saves()).toEqual([
      ['甲', '旧正文'],
      ['甲', '乙'],
    ])
    expect(h.saver().status).toBe('saved')
    expect(h.saver().note?.body).toBe('乙')
  })

  it('a failed save followed by a queued one that saves leaves nothing unsaved', async () => {
    const g = gated([fail('忙'), 'echo'])
    const h = await mount({ update_note: g.handler })
    await h.run((s) => (edit(s, '甲'), void s.persist(false)))
    await h.run((s) => (edit(s, '甲', '乙'), void s.persist(false)))
    await g.release()
    await g.release()
    expect(h.saver().status).toBe('saved')
    await h.run((s) => s.persist(false))
    await h.advance(10_000)
    expect(h.saves()).toHaveLength(2)
  })

  it('asks before leaving when the edits cannot be saved, and stays when told to', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    const h = await mount({ update_note: fail('磁盘已满') })
    vi.useRealTimers()
    await h.run((s) => edit(s, '甲'))
    await act(async () => {
      void h.router.navigate('/elsewhere')
    })
    await waitFor(() => expect(confirm).toHaveBeenCalledWith('笔记保存失败：磁盘已满。有未保存的修改，确定离开吗？'))
    expect(h.router.state.location.pathname).toBe('/notes/n1')
    expect(h.saves()).toEqual([['甲', '旧正文']])
  })

  it('leaves without asking once the edits are saved', async () => {
    const confirm = vi.spyOn(window, 'confirm')
    const h = await mount()
    vi.useRealTimers()
    await h.run((s) => edit(s, '甲'))
    await act(async () => {
      void h.router.navigate('/elsewhere')
    })
    await waitFor(() => expect(h.router.state.location.pathname).toBe('/elsewhere'))
    expect(confirm).not.toHaveBeenCalled()
    expect(h.saves()).toEqual([['甲', '旧正文']])
  })

  // Typed text is unsaved input until a save of it is confirmed stored: a
  // save still on its way when the program ends (a held data file, a long
  // note) is asked about at quit and kept at an end that cannot ask.
  it('counts a save still on its way at quit, keeps its text at an end that cannot ask, and 保存 waits for it', async () => {
    const g = gated(['echo'])
    const h = await mount({ update_note: g.handler, get_note: () => g.latest() })
    await h.run((s) => edit(s, '旧标题', '旧正文，最后一句'))
    let check: unknown = null
    void quitCheck().then((c) => (check = c))
    await h.advance(END_FLUSH_WAIT_MS)
    expect(check).toEqual({ unsaved: 1, can_save: true })
    expect(h.saves()).toEqual([['旧标题', '旧正文，最后一句']])
    let end: { copies: { key: string; text: string }[] } | null = null
    void endKeepingUnsaved().then((a) => (end = a))
    await h.advance(END_FLUSH_WAIT_MS)
    expect(end!.copies.map((c) => [c.key, JSON.parse(c.text).body])).toEqual([['note:n1', '旧正文，最后一句']])
    let saved: boolean | null = null
    void saveUnsaved().then((ok) => (saved = ok))
    await h.advance(0)
    expect(saved).toBeNull()
    await g.release()
    expect(saved).toBe(true)
    expect(await quitCheck()).toEqual({ unsaved: 0, can_save: true })
    // Only the one save went out: 保存 waited for it rather than sending the note again.
    expect(h.saves()).toHaveLength(1)
  })

  it('keeps counting a save sent as the page is left until it is stored', async () => {
    const g = gated(['echo'])
    const h = await mount({ update_note: g.handler, get_note: () => g.latest() })
    await h.run((s) => edit(s, '甲'))
    h.unmount()
    await h.advance(0)
    expect(h.saves()).toEqual([['甲', '旧正文']])
    let check: unknown = null
    void quitCheck().then((c) => (check = c))
    await h.advance(END_FLUSH_WAIT_MS)
    expect(check).toEqual({ unsaved: 1, can_save: true })
    await g.release()
    expect(await quitCheck()).toEqual({ unsaved: 0, can_save: true })
  })

  it('takes a text the backend merged into a save into the draft, and the next save starts from the answer', async () => {
    // A pass stored another device's line before save 1 arrived: the
    // backend merged it into save 1.  Save 2, typed meanwhile, carries
    // that line and names the answer as the text it started from, so the
    // backend has nothing to merge a second time.
    const merged = '第一行\n旧正文\n另一台设备的一行\n'
    const g = gated([{ ...stored, body: merged }, 'echo'])
    const h = await mount({ update_note: g.handler, get_note: () => g.latest() })
    await h.run((s) => (edit(s, '旧标题', '第一行\n旧正文\n'), void s.persist(false)))
    await h.run((s) => (edit(s, '旧标题', '第零行\n第一行\n旧正文\n'), void s.persist(false)))
    await g.release()
    expect(h.saver().body).toBe('第零行\n第一行\n旧正文\n另一台设备的一行\n')
    await g.release()
    const sent = h.ipc.callsOf('update_note').map((a) => a.input)
    expect(sent[1]).toMatchObject({ body: '第零行\n第一行\n旧正文\n另一台设备的一行\n', base_body: merged })
    expect(h.saver().status).toBe('saved')
  })

  it('shows the notice of a merge when the answer says both versions of a place were kept', async () => {
    const h = await mount({ update_note: (a: { input: Record<string, unknown> }) => ({ ...stored, ...a.input, text_merge: 'both_kept' }) })
    await h.run((s) => (edit(s, '旧标题', '旧正文，改'), s.persist(false)))
    expect(h.saver().notice).toBe(keptBothNotice())
  })
})
