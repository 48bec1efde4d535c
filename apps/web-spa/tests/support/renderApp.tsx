import { QueryClient } from '@tanstack/react-query'
import { render } from '@testing-library/react'
import { createBrowserRouter, RouterProvider } from 'react-router'
import { AppInner, Providers, resetPendingMdPathForTests } from '../../src/App'
import type { OverlaySlots } from '../../src/components/overlays'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { routes, type AppRoute } from '../../src/routes-config'
import { buildRouterObjects } from '../../src/routes-config'
import type { TandrelAdapter } from '../../src/lib/adapter'
import { installFakeIpc, LOCAL_USER, type FakeIpc } from './fakeIpc'

/** The real route table with each page replaced by a marker naming it. */
export const namedTable: AppRoute[] = routes.map((r) =>
  r.name === 'NotFound' ? r : { ...r, page: () => <p data-testid="page">page:{r.name}</p> },
)

export function testQueryClient() {
  return new QueryClient({ defaultOptions: { queries: { retry: false, gcTime: Infinity } } })
}

export function renderApp(
  path: string,
  opts: {
    handlers?: Record<string, unknown>
    overlays?: OverlaySlots
    table?: AppRoute[]
    /** The adapter over the fake bridge (a DesktopAdapter unless given). */
    adapter?: (ipc: FakeIpc) => TandrelAdapter
    /** The navigation state of the starting entry (what the router reads as location.state). */
    state?: unknown
  } = {},
) {
  resetPendingMdPathForTests()
  const ipc = installFakeIpc({
    get_local_user: LOCAL_USER,
    take_pending_md_path: null,
    'plugin:notification|request_permission': 'granted',
    ...opts.handlers,
  })
  window.history.replaceState(opts.state === undefined ? null : { usr: opts.state, key: 'start', idx: 0 }, '', path)
  const router = createBrowserRouter(buildRouterObjects(opts.table ?? namedTable))
  const utils = render(
    <Providers adapter={opts.adapter ? opts.adapter(ipc) : new DesktopAdapter(ipc)} queryClient={testQueryClient()}>
      <AppInner overlays={opts.overlays}>
        <RouterProvider router={router} />
      </AppInner>
    </Providers>,
  )
  return { ipc, router, ...utils }
}
