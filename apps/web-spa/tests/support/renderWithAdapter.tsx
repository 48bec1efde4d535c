// Renders one page with a given adapter and no shell bridge: the page runs
// as in a plain browser (browser mode), with only the operations the test's
// adapter provides.

import { QueryClientProvider } from '@tanstack/react-query'
import { render } from '@testing-library/react'
import type { ReactNode } from 'react'
import { MemoryRouter } from 'react-router'
import { AdapterProvider, type TandrelAdapter } from '../../src/lib/adapter'
import { testQueryClient } from './renderApp'

export function renderWithAdapter(adapter: TandrelAdapter, page: ReactNode, path = '/') {
  return render(
    <QueryClientProvider client={testQueryClient()}>
      <AdapterProvider value={adapter}>
        <MemoryRouter initialEntries={[path]}>{page}</MemoryRouter>
      </AdapterProvider>
    </QueryClientProvider>,
  )
}
