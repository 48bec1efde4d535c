// Renders one page with a given adapter and no shell bridge: the page runs
// as in a plain browser (browser mode), with only the operations the test's
// adapter provides.  The page answers every address of its memory router,
// so a test can navigate away and see whether the page let it.

import { QueryClientProvider } from '@tanstack/react-query'
import { render } from '@testing-library/react'
import type { ReactNode } from 'react'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { AdapterProvider, type TandrelAdapter } from '../../src/lib/adapter'
import { testQueryClient } from './renderApp'

export function renderWithAdapter(adapter: TandrelAdapter, page: ReactNode, path = '/') {
  const router = createMemoryRouter([{ path: '*', element: page }], { initialEntries: [path] })
  const view = render(
    <QueryClientProvider client={testQueryClient()}>
      <AdapterProvider value={adapter}>
        <RouterProvider router={router} />
      </AdapterProvider>
    </QueryClientProvider>,
  )
  return { ...view, router }
}
