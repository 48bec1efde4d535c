// The data file that did not open at start: the window says what is wrong
// and what to do instead of waiting for its user for good; a file held by
// another program is asked about again until it opens.
import { render, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { Providers } from '../../src/App'
import { StartupGate, STARTUP_RECHECK_MS } from '../../src/components/StartupProblem'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { installFakeIpc } from '../support/fakeIpc'
import { testQueryClient } from '../support/renderApp'

const PATH = '/home/lin/.local/share/com.tandrel.desktop/dev.db'
const ENGLISH = 'Failed to initialize database: file is not a database'

function mount(answers: unknown[]) {
  let n = 0
  const ipc = installFakeIpc({ get_startup_info: () => answers[Math.min(n++, answers.length - 1)] })
  render(
    <Providers adapter={new DesktopAdapter(ipc)} queryClient={testQueryClient()}>
      <StartupGate>
        <p>页面</p>
      </StartupGate>
    </Providers>,
  )
  return ipc
}

const down = (problem: string) => ({ server_ready: false, error: ENGLISH, problem, path: PATH })

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('the data file that did not open', () => {
  it.each([
    ['damaged', '数据文件已损坏', /从备份恢复/],
    ['read_only', '数据文件夹无法写入', /com\.tandrel\.desktop 的权限/],
    ['locked', '数据文件正被另一个程序占用', /关闭正在使用它的另一个程序/],
    ['disk_full', '磁盘已满', /腾出空间/],
    ['cannot_open', '无法打开数据文件', /重新启动 Tandrel/],
  ])('%s: the window says what is wrong, where, and what to do, never SQLite\'s text', async (problem, title, todo) => {
    mount([down(problem)])
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent(title)
    expect(alert).toHaveTextContent(PATH)
    expect(alert).toHaveTextContent(todo)
    expect(alert.textContent).not.toContain('not a database')
    expect(screen.queryByText('页面')).toBeNull()
  })

  it.each([
    ['written', `${PATH.replace('dev.db', 'startup-error.log')}`, '详细信息已写入 /home/lin/.local/share/com.tandrel.desktop/startup-error.log'],
    ['not written', null, '详细信息未能写入 /home/lin/.local/share/com.tandrel.desktop/startup-error.log：该文件夹无法写入文件。'],
  ])('the details file is named as written only when it was (%s)', async (_, errorLog, said) => {
    mount([{ ...down('read_only'), error_log: errorLog }])
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent(said)
  })

  it('a normal start shows the pages', async () => {
    const ipc = mount([{ server_ready: true, error: null, problem: null, path: null }])
    expect(await screen.findByText('页面')).toBeInTheDocument()
    await waitFor(() => expect(ipc.callsOf('get_startup_info')).toHaveLength(1))
    expect(screen.queryByRole('alert')).toBeNull()
  })

  it('a file held by another program is asked about again, and the page starts afresh once it opens', async () => {
    const reload = vi.fn()
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload })
    const ipc = mount([down('locked'), down('locked'), { server_ready: true, error: null, problem: null, path: null }])
    await screen.findByRole('alert')
    await waitFor(() => expect(ipc.callsOf('get_startup_info').length).toBeGreaterThanOrEqual(3), { timeout: STARTUP_RECHECK_MS * 3 })
    await waitFor(() => expect(reload).toHaveBeenCalled())
  }, 15_000)
})
