import { act, fireEvent, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it, vi } from 'vitest'
import { SIDEBAR_COLLAPSED_KEY } from '../../src/components/AppShell'
import { INSTALL_ID_KEY } from '../../src/platform/installId'
import { CHUNK_FAILED_TEXT, lazyPage } from '../../src/components/lazyPage'
import type { QuickCapturePanelProps, SearchPaletteProps } from '../../src/components/overlays'
import { routes } from '../../src/routes-config'
import { namedTable, renderApp } from '../support/renderApp'
import { mdOpenOf } from '../../src/utils/mdPath'

const sidebar = () => screen.getByRole('navigation', { name: '导航菜单' })
const bottomBar = () => screen.getByRole('navigation', { name: '主导航' })

function QuickPanel({ initialText, onClose }: QuickCapturePanelProps) {
  return (
    <div role="dialog" aria-label="快速记录面板">
      <span>初始:{initialText}</span>
      <button onClick={onClose}>关闭面板</button>
    </div>
  )
}
function Palette({ initialQuery }: SearchPaletteProps) {
  return <div role="dialog" aria-label="搜索面板">查询:{initialQuery}</div>
}
const overlays = { QuickCapturePanel: QuickPanel, SearchPalette: Palette }

describe('routes', () => {
  it.each([
    ['/today', 'TodayPage'],
    ['/contacts/new', 'ContactNew'],
    ['/contacts/abc', 'ContactDetail'],
    ['/contacts/abc/edit', 'ContactEdit'],
    ['/events/new', 'EventNew'],
    ['/actions/new', 'ActionNew'],
    ['/projects/new', 'ProjectNew'],
    ['/notes/new', 'NoteNew'],
    ['/tags/t1', 'TagDetail'],
    ['/settings/api-keys', 'ApiKeysPage'],
    ['/graph/contact/c1', 'GraphView'],
    ['/md-editor', 'MdEditor'],
  ])('%s shows %s inside the frame', async (path, name) => {
    renderApp(path)
    expect(await screen.findByText(`page:${name}`)).toBeInTheDocument()
    expect(sidebar()).toBeInTheDocument()
  })

  it('a page whose code cannot be fetched fails inside the frame, in Chinese, and 重试 fetches again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    let offline = true
    const load = vi.fn(() =>
      offline
        ? Promise.reject(new Error('Unable to preload CSS for /spa/workForms-x1.css'))
        : Promise.resolve({ default: () => <p>日历已载入</p> }),
    )
    const Calendar = lazyPage(load)
    const table = namedTable.map((r) => (r.name === 'Calendar' ? { ...r, page: Calendar } : r))
    renderApp('/calendar', { table })
    expect(await screen.findByRole('alert')).toHaveTextContent(CHUNK_FAILED_TEXT)
    expect(sidebar()).toBeInTheDocument()
    expect(screen.queryByText('页面渲染出错')).toBeNull()
    expect(screen.queryByText(/Unable to preload/)).toBeNull()
    offline = false
    await userEvent.click(screen.getByRole('button', { name: '重试' }))
    expect(await screen.findByText('日历已载入')).toBeInTheDocument()
    expect(load).toHaveBeenCalledTimes(2)
  })

  it('a page that fails on its own still shows the window\'s error box', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const Broken = lazyPage(() =>
      Promise.resolve({
        default: () => {
          throw new Error('page bug')
        },
      }),
    )
    const table = namedTable.map((r) => (r.name === 'Calendar' ? { ...r, page: Broken } : r))
    renderApp('/calendar', { table })
    expect(await screen.findByText('页面渲染出错')).toBeInTheDocument()
  })

  it('shows bare pages without the frame', async () => {
    renderApp('/login')
    expect(await screen.findByText('page:LoginPage')).toBeInTheDocument()
    expect(screen.queryByRole('navigation', { name: '导航菜单' })).toBeNull()
  })

  it.each(['/', '/nowhere', '/contacts/a/b/c'])('%s shows the framed not-found page', async (path) => {
    renderApp(path)
    expect(await screen.findByRole('heading', { name: '页面不存在' })).toBeInTheDocument()
    expect(screen.getByRole('link', { name: '返回今日' })).toHaveAttribute('href', '/today')
    expect(sidebar()).toBeInTheDocument()
  })

  it('has every address of the table once', () => {
    const paths = routes.map((r) => r.path)
    expect(new Set(paths).size).toBe(paths.length)
    expect(paths).toHaveLength(33)
    expect(namedTable).toHaveLength(33)
  })
})

describe('navigation', () => {
  it('highlights the entry of the current section', async () => {
    renderApp('/contacts/c1/edit')
    await screen.findByText('page:ContactEdit')
    expect(within(sidebar()).getByRole('link', { name: '联系人' })).toHaveAttribute('aria-current', 'page')
    expect(within(sidebar()).getByRole('link', { name: '今天' })).not.toHaveAttribute('aria-current')
    expect(within(bottomBar()).getByRole('link', { name: '联系人' })).toHaveAttribute('aria-current', 'page')
  })

  it('does not highlight 今天 below /today', async () => {
    renderApp('/today/extra')
    await screen.findByRole('heading', { name: '页面不存在' })
    expect(within(sidebar()).getByRole('link', { name: '今天' })).not.toHaveAttribute('aria-current')
  })

  it('lists the sidebar entries in order and moves between pages', async () => {
    renderApp('/today')
    await screen.findByText('page:TodayPage')
    const labels = within(sidebar())
      .getAllByRole('link')
      .map((a) => a.textContent)
    expect(labels).toEqual(['🎯今天', '👥联系人', '✅待办', '📅日程', '📝笔记', '📁项目', '🏷️标签', '📦归档', '⚙️设置'])
    await userEvent.click(within(sidebar()).getByRole('link', { name: '笔记' }))
    expect(await screen.findByText('page:NotesList')).toBeInTheDocument()
    expect(window.location.pathname).toBe('/notes')
  })

  it('opens the more sheet from the bottom bar and navigates from it', async () => {
    renderApp('/today')
    await screen.findByText('page:TodayPage')
    await userEvent.click(within(bottomBar()).getByRole('button', { name: '打开更多' }))
    const sheet = screen.getByRole('dialog', { name: '更多' })
    expect(within(sheet).getAllByRole('button').map((b) => b.textContent)).toEqual(['✕', '📁项目›', '📝笔记›', '🏷️标签›', '📦归档›', '⚙️设置›'])
    await userEvent.click(within(sheet).getByRole('button', { name: '标签' }))
    expect(await screen.findByText('page:Tags')).toBeInTheDocument()
    expect(screen.queryByRole('dialog', { name: '更多' })).toBeNull()
  })

  it('closes the more sheet with Escape and its close button', async () => {
    renderApp('/today')
    await screen.findByText('page:TodayPage')
    await userEvent.click(screen.getByRole('button', { name: '打开更多' }))
    await userEvent.keyboard('{Escape}')
    expect(screen.queryByRole('dialog', { name: '更多' })).toBeNull()
    await userEvent.click(screen.getByRole('button', { name: '打开更多' }))
    await userEvent.click(screen.getByRole('button', { name: '关闭' }))
    expect(screen.queryByRole('dialog', { name: '更多' })).toBeNull()
  })

  it('collapses the sidebar and remembers it', async () => {
    const { unmount } = renderApp('/today')
    await screen.findByText('page:TodayPage')
    await userEvent.click(screen.getByRole('button', { name: '收起菜单' }))
    expect(screen.getByRole('button', { name: '展开菜单' })).toHaveAttribute('title', '展开菜单')
    expect(localStorage.getItem(SIDEBAR_COLLAPSED_KEY)).toBe('1')
    unmount()
    renderApp('/today')
    expect(await screen.findByRole('button', { name: '展开菜单' })).toBeInTheDocument()
  })

  it('shows no stale release tip, to a returning user or a new one', async () => {
    localStorage.setItem(INSTALL_ID_KEY, '0b7d3c1e-5f0a-4c2b-9e1d-2a3b4c5d6e7f')
    renderApp('/today')
    await screen.findByText('page:TodayPage')
    expect(screen.queryByText(/v1\.0\.8/)).toBeNull()
    expect(screen.queryByRole('button', { name: '关闭提示' })).toBeNull()
  })

  it('opens the drawer with ☰ and closes it with Escape, its close button, its backdrop or a choice', async () => {
    const { container } = renderApp('/today')
    await screen.findByText('page:TodayPage')
    const shell = container.querySelector('.app-shell')!
    const open = () => userEvent.click(screen.getByRole('button', { name: '打开菜单' }))
    expect(shell).not.toHaveClass('app-shell--drawer-open')
    await open()
    expect(shell).toHaveClass('app-shell--drawer-open')
    await userEvent.keyboard('{Escape}')
    expect(shell).not.toHaveClass('app-shell--drawer-open')
    await open()
    await userEvent.click(screen.getByRole('button', { name: '关闭菜单' }))
    expect(shell).not.toHaveClass('app-shell--drawer-open')
    await open()
    await userEvent.click(screen.getByTestId('drawer-backdrop'))
    expect(shell).not.toHaveClass('app-shell--drawer-open')
    await open()
    await userEvent.click(within(sidebar()).getByRole('link', { name: '待办' }))
    expect(shell).not.toHaveClass('app-shell--drawer-open')
    expect(await screen.findByText('page:ActionsList')).toBeInTheDocument()
  })

  it('the open drawer holds Tab inside, and Escape gives the focus back to ☰', async () => {
    const user = userEvent.setup({ delay: null })
    renderApp('/today')
    await screen.findByText('page:TodayPage')
    const menu = screen.getByRole('button', { name: '打开菜单' })
    menu.focus()
    await user.keyboard('{Enter}')
    const drawer = screen.getByRole('dialog', { name: '菜单' })
    expect(drawer.contains(document.activeElement)).toBe(true)
    for (let i = 0; i < 30; i++) {
      await user.tab()
      expect(drawer.contains(document.activeElement)).toBe(true)
    }
    await user.tab({ shift: true })
    expect(drawer.contains(document.activeElement)).toBe(true)
    await user.keyboard('{Escape}')
    expect(screen.queryByRole('dialog', { name: '菜单' })).toBeNull()
    expect(menu).toHaveFocus()
  })

  it.each([
    [{ id: 'local-default', name: '林晓', email: 'lin@example.com' }, '林晓'],
    [{ id: 'local-default', name: null, email: 'lin@example.com' }, 'lin@example.com'],
    [{ id: 'local-default', name: null, email: null }, '未登录'],
  ])('shows the user row for %j', async (user, text) => {
    renderApp('/today', { handlers: { get_local_user: user } })
    expect(await screen.findByText(text)).toBeInTheDocument()
  })

  it('has no logout button inside the desktop shell', async () => {
    renderApp('/today')
    await screen.findByText('林晓')
    expect(screen.queryByRole('button', { name: '退出登录' })).toBeNull()
  })
})

describe('the content area on navigation', () => {
  it('opens a page reached by a link at its top, and keeps the position on back and forward', async () => {
    const { router, container } = renderApp('/contacts')
    await screen.findByText('page:ContactsList')
    const content = container.querySelector<HTMLElement>('.app-shell__content')!
    content.scrollTop = 640
    await act(() => router.navigate('/notes'))
    await screen.findByText('page:NotesList')
    expect(content.scrollTop).toBe(0)
    content.scrollTop = 320
    await act(() => router.navigate(-1))
    await screen.findByText('page:ContactsList')
    expect(content.scrollTop).toBe(320)
    // A page that only replaces its own entry (its state) stays where it is; another page by replace opens at its top.
    await act(() => router.navigate('/contacts', { replace: true, state: null }))
    expect(content.scrollTop).toBe(320)
    await act(() => router.navigate('/notes', { replace: true }))
    await screen.findByText('page:NotesList')
    expect(content.scrollTop).toBe(0)
  })
})

describe('global keys and overlays', () => {
  it('toggles quick capture with "\\" and opens the palette with "/"', async () => {
    renderApp('/today', { overlays })
    await screen.findByText('page:TodayPage')
    await userEvent.keyboard('\\')
    expect(screen.getByRole('dialog', { name: '快速记录面板' })).toBeInTheDocument()
    await userEvent.keyboard('\\')
    expect(screen.queryByRole('dialog', { name: '快速记录面板' })).toBeNull()
    await userEvent.keyboard('/')
    expect(screen.getByRole('dialog', { name: '搜索面板' })).toHaveTextContent('查询:')
  })

  it('lets the keys through to text fields and ignores them with modifiers', async () => {
    const WithField = () => <input aria-label="字段" />
    const table = namedTable.map((r) => (r.path === '/today' ? { ...r, page: WithField } : r))
    renderApp('/today', { overlays, table })
    const field = await screen.findByRole('textbox', { name: '字段' })
    await userEvent.type(field, '/\\')
    expect(field).toHaveValue('/\\')
    expect(screen.queryByRole('dialog')).toBeNull()
    fireEvent.keyDown(document.body, { key: '/', ctrlKey: true })
    fireEvent.keyDown(document.body, { key: '\\', altKey: true })
    expect(screen.queryByRole('dialog')).toBeNull()
  })

  it('toggles quick capture on the shell shortcut, even from a text field', async () => {
    const { ipc } = renderApp('/today', { overlays })
    await screen.findByText('page:TodayPage')
    await waitFor(() => expect(ipc.listeners.get('ctrl-k-pressed')?.size).toBe(1))
    act(() => ipc.emit('ctrl-k-pressed'))
    expect(screen.getByRole('dialog', { name: '快速记录面板' })).toHaveTextContent('初始:')
    act(() => ipc.emit('ctrl-k-pressed'))
    expect(screen.queryByRole('dialog', { name: '快速记录面板' })).toBeNull()
  })

  it.each([
    ['a line kept in quick capture at the last end opens the panel at start', { key: 'quick:capture', saved_at: '2026-12-14T07:02:00.000Z', text: '明天开会' }, true],
    ['with nothing kept the panel stays closed', null, false],
  ])('%s', async (_name, copy, opens) => {
    const { ipc } = renderApp('/today', { overlays, handlers: { find_recovery_copy: copy } })
    await screen.findByText('page:TodayPage')
    await waitFor(() => expect(ipc.callsOf('find_recovery_copy')).toContainEqual({ key: 'quick:capture' }))
    if (opens) expect(await screen.findByRole('dialog', { name: '快速记录面板' })).toBeInTheDocument()
    else expect(screen.queryByRole('dialog', { name: '快速记录面板' })).toBeNull()
  })

  it('opens quick capture from the sidebar entry and search from the search button', async () => {
    renderApp('/today', { overlays })
    await screen.findByText('page:TodayPage')
    await userEvent.click(within(sidebar()).getByRole('button', { name: /快速记录/ }))
    expect(screen.getByRole('dialog', { name: '快速记录面板' })).toBeInTheDocument()
    await userEvent.click(within(sidebar()).getByRole('button', { name: '搜索' }))
    expect(screen.getByRole('dialog', { name: '搜索面板' })).toBeInTheDocument()
  })
})

describe('files handed over on the command line', () => {
  // The backend hands each start-up file once, the last named first.
  const handing = (files: string[]) => {
    const left = [...files]
    return () => Promise.resolve(left.pop() ?? null)
  }

  it('opens the start-up file in the Markdown editor', async () => {
    renderApp('/today', { handlers: { take_pending_md_path: handing(['/home/u/报告.docx']) } })
    expect(await screen.findByText('page:MdEditor')).toBeInTheDocument()
    // The file travels in memory, never in the address.
    expect(window.location.pathname + window.location.search).toBe('/md-editor')
    expect(mdOpenOf(window.history.state?.usr).choice).toEqual({ path: '/home/u/报告.md', external: '/home/u/报告.docx' })
  })

  it('opens every start-up file, one after another: the first shows, back goes to the next', async () => {
    renderApp('/today', { handlers: { take_pending_md_path: handing(['/f/a.md', '/f/b.md', '/f/c.md']) } })
    expect(await screen.findByText('page:MdEditor')).toBeInTheDocument()
    const shown = () => mdOpenOf(window.history.state?.usr).choice?.path
    await waitFor(() => expect(shown()).toBe('/f/a.md'))
    for (const next of ['b', 'c']) {
      act(() => window.history.back())
      await waitFor(() => expect(shown()).toBe(`/f/${next}.md`))
    }
    act(() => window.history.back())
    expect(await screen.findByText('page:TodayPage')).toBeInTheDocument()
  })

  it('opens a file from a second launch, ignoring empty payloads', async () => {
    const { ipc } = renderApp('/today')
    await screen.findByText('page:TodayPage')
    await waitFor(() => expect(ipc.listeners.get('open-md-from-argv')?.size).toBe(1))
    act(() => ipc.emit('open-md-from-argv', ''))
    act(() => ipc.emit('open-md-from-argv', 42))
    expect(screen.getByText('page:TodayPage')).toBeInTheDocument()
    act(() => ipc.emit('open-md-from-argv', '/tmp/a.md'))
    expect(await screen.findByText('page:MdEditor')).toBeInTheDocument()
    expect(window.location.search).toBe('')
    expect(mdOpenOf(window.history.state?.usr).choice).toEqual({ path: '/tmp/a.md', external: null })
  })

  it('ignores a failing start-up file request', async () => {
    renderApp('/today', { handlers: { take_pending_md_path: () => Promise.reject('boom') } })
    await screen.findByText('page:TodayPage')
    await act(async () => new Promise((r) => setTimeout(r, 10)))
    expect(screen.getByText('page:TodayPage')).toBeInTheDocument()
  })
})

describe('error catcher', () => {
  it('replaces a failing page, frame included, and recovers', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    let fail = true
    const Boom = () => {
      if (fail) throw new Error('kaput')
      return <p>恢复了</p>
    }
    const table = namedTable.map((r) => (r.path === '/contacts' ? { ...r, page: Boom } : r))
    renderApp('/contacts', { table })
    const alert = await screen.findByRole('alert')
    expect(within(alert).getByRole('heading', { name: '页面渲染出错' })).toBeInTheDocument()
    expect(alert).toHaveTextContent('Error: kaput')
    expect(screen.queryByRole('navigation', { name: '导航菜单' })).toBeNull()
    fail = false
    await userEvent.click(screen.getByRole('button', { name: '重试' }))
    expect(await screen.findByText('恢复了')).toBeInTheDocument()
  })

  it('goes back to /today', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const Boom = () => {
      throw new Error('kaput')
    }
    const table = namedTable.map((r) => (r.path === '/contacts' ? { ...r, page: Boom } : r))
    renderApp('/contacts', { table })
    await screen.findByRole('alert')
    await userEvent.click(screen.getByRole('button', { name: '返回首页' }))
    expect(await screen.findByText('page:TodayPage')).toBeInTheDocument()
    expect(window.location.pathname).toBe('/today')
  })
})
