import { QueryClientProvider } from '@tanstack/react-query'
import { render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import type { ReactNode } from 'react'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { describe, expect, it } from 'vitest'
import { BacklinksPanel } from '../../src/components/BacklinksPanel'
import { MarkdownView } from '../../src/features/notes/MarkdownView'
import { NoteListItem } from '../../src/components/NoteListItem'
import { AdapterProvider } from '../../src/lib/adapter'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { createFakeIpc, fail, LOCAL_USER } from '../support/fakeIpc'
import { testQueryClient } from '../support/renderApp'
import hostile from '../support/hostile-notes.json'

/** Renders the element at "/start" in a memory router whose other addresses name themselves. */
function mount(ui: ReactNode, handlers: Record<string, unknown> = {}) {
  const ipc = createFakeIpc({ get_local_user: LOCAL_USER, ...handlers })
  const router = createMemoryRouter(
    [
      { path: '/start', element: ui },
      { path: '*', element: <p data-testid="at">elsewhere</p> },
    ],
    { initialEntries: ['/start'] },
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

const backlink = (i: number) => ({
  note_id: `n${i}`,
  note_title: `笔记${i}`,
  snippet: `# 标题${i}\n**正文**`,
  updated_at: new Date(Date.now() - 3 * 60_000).toISOString(),
})

describe('NoteListItem', () => {
  it('links to the note with an encoded from, shows title, age and snippet', () => {
    mount(
      <NoteListItem id="a/b" title="" body={'# 头\n一段 **粗** 字'} updatedAt={new Date().toISOString()} from="/contacts/c 1" variant="row" className="x" />,
    )
    const link = screen.getByRole('link')
    expect(link).toHaveAttribute('href', '/notes/a%2Fb?from=%2Fcontacts%2Fc%201')
    expect(link).toHaveClass('note-list-item', 'note-list-item--row', 'x')
    expect(link).toHaveTextContent('（无标题）')
    expect(link).toHaveTextContent('刚刚')
    expect(link).toHaveTextContent('头 一段 粗 字')
  })
})

describe('BacklinksPanel', () => {
  it.each([
    [5, 5, false],
    [6, 5, true],
  ])('%i back-links show %i rows; toggle %s', async (count, rows, toggle) => {
    const { ipc } = mount(<BacklinksPanel entityType="contact" entityId="c 1" />, {
      list_note_backlinks: Array.from({ length: count }, (_, i) => backlink(i)),
    })
    const panel = await screen.findByRole('region', { name: '相关笔记' })
    expect(within(panel).getByRole('heading')).toHaveTextContent(`相关笔记（${count}）`)
    expect(within(panel).getAllByRole('link', { name: /笔记\d/ })).toHaveLength(rows)
    expect(within(panel).getByRole('link', { name: '+ 新建笔记' })).toHaveAttribute('href', '/notes/new?link_contact=c%201')
    expect(ipc.callsOf('list_note_backlinks')[0]).toMatchObject({ input: expect.objectContaining({ entity_type: 'contact', entity_id: 'c 1' }) })
    const button = within(panel).queryByRole('button', { name: '展开全部（还有 1 条）' })
    expect(Boolean(button)).toBe(toggle)
    if (button) {
      await userEvent.click(button)
      expect(within(panel).getAllByRole('link', { name: /笔记\d/ })).toHaveLength(6)
      await userEvent.click(within(panel).getByRole('button', { name: '收起' }))
      expect(within(panel).getAllByRole('link', { name: /笔记\d/ })).toHaveLength(5)
    }
  })

  it.each([
    ['no back-links', []],
    ['a failure', fail('boom')],
  ])('shows the empty state for %s', async (_, answer) => {
    mount(<BacklinksPanel entityType="project" entityId="p1" />, { list_note_backlinks: answer })
    const panel = await screen.findByRole('region', { name: '相关笔记' })
    expect(within(panel).getByRole('heading')).toHaveTextContent(/^相关笔记$/)
    expect(panel).toHaveTextContent('暂无笔记引用 — 点击上方按钮快速创建一条')
  })
})

describe('MarkdownView', () => {
  it.each([
    ['[[event:周会]]', '日程：周会', '/calendar'],
    ['[[interaction:电话]]', '互动：电话', '/contacts'],
    ['[[project:发布]]', '项目：发布', '/projects'],
    ['[去看看](/notes/n1)', '去看看', '/notes/n1'],
  ])('%s opens %s inside the app at %s', async (body, name, path) => {
    const { router } = mount(<MarkdownView body={body} />)
    await userEvent.click(await screen.findByRole('link', { name }))
    expect(router.state.location.pathname).toBe(path)
  })

  it('leaves the app page for an https link and ignores other schemes', async () => {
    const { router } = mount(<MarkdownView body={'[web](https://example.com) [bad](javascript:alert(1)) [ftp](ftp://x.y/z)'} />)
    const web = await screen.findByRole('link', { name: 'web' })
    expect(web).toHaveAttribute('target', '_blank')
    expect(web).toHaveAttribute('rel', 'noopener noreferrer')
    const view = web.closest('.markdown-view')!
    expect(view.querySelector('a[href^="javascript"]')).toBeNull()
    const ftp = screen.getByText('ftp')
    expect(ftp.tagName).toBe('A')
    expect(ftp).not.toHaveAttribute('href')
    await userEvent.click(ftp)
    expect(router.state.location.pathname).toBe('/start')
  })

  // A path of the disk is opened only by the user's own choice: a link in
  // a note to the Markdown file editor is inert, in every spelling the
  // router or the browser's history would still take for it.
  it.each([...hostile.editor_links, '/md-editor?path=update.desktop&external_path=avatar.html', '/md-editor//?path=x', '/md-editor'])(
    'a link to %s opens nothing',
    async (href) => {
      const { router } = mount(<MarkdownView body={`[打开](${href}) [别处](/notes/n1)`} />)
      const link = await screen.findByText('打开')
      expect(link).not.toHaveAttribute('href')
      await userEvent.click(link)
      expect(router.state.location.pathname).toBe('/start')
      await userEvent.click(screen.getByRole('link', { name: '别处' }))
      expect(router.state.location.pathname).toBe('/notes/n1')
    },
  )

  it('follows an in-app link in the form history holds it', async () => {
    const { router } = mount(<MarkdownView body={'[列表](/notes/%2e%2e/contacts?tag=t1)'} />)
    const link = await screen.findByRole('link', { name: '列表' })
    expect(link).toHaveAttribute('href', '/contacts?tag=t1')
    await userEvent.click(link)
    expect(router.state.location.pathname + router.state.location.search).toBe('/contacts?tag=t1')
  })

  it('shows raw HTML as text', async () => {
    mount(<MarkdownView body={'<b onclick="x()">hi</b>'} />)
    expect(await screen.findByText('<b onclick="x()">hi</b>')).toBeInTheDocument()
  })
})
