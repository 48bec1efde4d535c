// The window when the data file did not open at start: instead of pages that
// would wait for their user for good, what is wrong and what to do.  A file
// held by another program is asked about again every two seconds; once it
// opens, the page starts afresh.

import { useQuery } from '@tanstack/react-query'
import { useEffect, useRef, type ReactNode } from 'react'
import { inDesktopShell, useAdapter, type StartupInfo } from '../lib/adapter'
import { startQueries } from '../lib/data/start'
import { folderOf, startupProblemWords } from '../utils/startupProblem'

/** How often the state is asked for again while the file is held by another program. */
export const STARTUP_RECHECK_MS = 2000

export function StartupProblem({ info }: { info: StartupInfo }) {
  const path = info.path ?? ''
  const words = startupProblemWords(info.problem, path)
  const folder = folderOf(path)
  return (
    <main className="page startup-problem" role="alert" aria-labelledby="startup-problem-title">
      <h1 id="startup-problem-title" className="startup-problem__title">
        ⚠️ {words.title}
      </h1>
      {path !== '' && (
        <p className="startup-problem__path">
          数据文件：<code>{path}</code>
        </p>
      )}
      <p className="startup-problem__todo">{words.todo}</p>
      {words.waits && <p className="startup-problem__waiting">正在等待……</p>}
      {info.error_log ? (
        <p className="field__help">详细信息已写入 {info.error_log}</p>
      ) : (
        folder !== '' && <p className="field__help">详细信息未能写入 {folder}/startup-error.log：该文件夹无法写入文件。</p>
      )}
    </main>
  )
}

/** The pages, or what keeps them from working: asked once at start (in the desktop program). */
export function StartupGate({ children }: { children?: ReactNode }) {
  const adapter = useAdapter()
  const { data } = useQuery({
    ...startQueries.startupInfo(adapter),
    enabled: inDesktopShell(),
    refetchInterval: (q) => (q.state.data?.server_ready === false && startupProblemWords(q.state.data.problem, '').waits ? STARTUP_RECHECK_MS : false),
  })
  const wasDown = useRef(false)
  useEffect(() => {
    if (!data) return
    if (data.server_ready === false) wasDown.current = true
    else if (wasDown.current) window.location.reload()
  }, [data])
  if (data && data.server_ready === false) return <StartupProblem info={data} />
  return <>{children}</>
}
