import { QueryClientProvider } from '@tanstack/react-query'
import { render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { MemoryRouter } from 'react-router'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { EntityGraph } from '../../../src/features/graph/EntityGraph'
import { AdapterProvider } from '../../../src/lib/adapter'
import { DesktopAdapter } from '../../../src/lib/adapter/desktop'
import { createFakeIpc, LOCAL_USER } from '../../support/fakeIpc'
import { testQueryClient } from '../../support/renderApp'

// Every label the drawing cuts, in order: a node's label is cut each time
// the node is drawn, so the list tells which nodes a change redrew.
const cut = vi.hoisted(() => [] as string[])
vi.mock('../../../src/features/graph/graph', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../../src/features/graph/graph')>()
  return {
    ...real,
    cutLabel: (label: string, n: number) => {
      cut.push(label)
      return real.cutLabel(label, n)
    },
  }
})

const neighbours = Array.from({ length: 12 }, (_, i) => ({
  id: `n${i}`,
  entity_type: i % 3 === 0 ? 'project' : 'note',
  label: `邻居${i}`,
  is_center: false,
}))
const answer = {
  center_type: 'contact',
  center_id: 'c1',
  depth: 1,
  nodes: [{ id: 'c1', entity_type: 'contact', label: '中心', is_center: true }, ...neighbours],
  edges: neighbours.map((n) => ({ from_type: 'contact', from_id: 'c1', to_type: n.entity_type, to_id: n.id, relation: 'r' })),
}

// A host that passes fresh handlers on each of its renders, as pages do.
function Host({ opened }: { opened: string[] }) {
  const [round, setRound] = useState(0)
  return (
    <>
      <button type="button" onClick={() => setRound((r) => r + 1)}>
        宿主重绘
      </button>
      <EntityGraph centerType="contact" centerId="c1" onNeighborOpen={(node) => opened.push(`${round}:${node.id}`)} onQuickCreate={() => opened.push(`${round}:+`)} />
    </>
  )
}

function mount(opened: string[]) {
  const ipc = createFakeIpc({ get_local_user: LOCAL_USER, entity_graph: answer })
  render(
    <QueryClientProvider client={testQueryClient()}>
      <AdapterProvider value={new DesktopAdapter(ipc)}>
        <MemoryRouter>
          <Host opened={opened} />
        </MemoryRouter>
      </AdapterProvider>
    </QueryClientProvider>,
  )
}

describe('EntityGraph redraws', () => {
  beforeEach(() => {
    cut.length = 0
  })

  it('a hover redraws the nodes it involves, a host re-render none, and clicks reach the latest handlers', async () => {
    const opened: string[] = []
    mount(opened)
    await screen.findByRole('button', { name: '笔记 邻居1' })
    expect(new Set(cut)).toEqual(new Set(['中心', ...neighbours.map((n) => n.label)]))

    cut.length = 0
    await userEvent.hover(screen.getByRole('button', { name: '笔记 邻居1' }))
    expect(cut).toEqual(['邻居1'])

    cut.length = 0
    await userEvent.hover(screen.getByRole('button', { name: '项目 邻居3' }))
    expect([...cut].sort()).toEqual(['邻居1', '邻居3'])

    cut.length = 0
    await userEvent.unhover(screen.getByRole('button', { name: '项目 邻居3' }))
    await userEvent.click(screen.getByRole('button', { name: '宿主重绘' }))
    await userEvent.click(screen.getByRole('button', { name: '宿主重绘' }))
    expect(cut).toEqual(['邻居3'])

    await userEvent.click(screen.getByRole('button', { name: '笔记 邻居2' }))
    await userEvent.click(screen.getByRole('button', { name: '新建关联' }))
    expect(opened).toEqual(['2:n2', '2:+'])
  })

  it('reaches every node and the ＋ by Tab: the focused node wears a ring, Enter and Space open as a click does', async () => {
    const opened: string[] = []
    const user = userEvent.setup({ delay: null })
    mount(opened)
    const first = await screen.findByRole('button', { name: '项目 邻居0' })
    expect(screen.queryByTestId('graph-focus-ring')).toBeNull()
    const plus = screen.getByRole('button', { name: '新建关联' })
    expect(plus).toHaveAttribute('tabindex', '0')
    plus.focus()
    await user.keyboard('{Enter}')
    await user.tab()
    expect(first).toHaveFocus()
    expect(within(first).getByTestId('graph-focus-ring')).toBeInTheDocument()
    expect(screen.getAllByTestId('graph-focus-ring')).toHaveLength(1)
    await user.keyboard('{Enter}')
    await user.tab()
    const second = screen.getByRole('button', { name: '笔记 邻居1' })
    expect(second).toHaveFocus()
    expect(within(second).getByTestId('graph-focus-ring')).toBeInTheDocument()
    expect(within(first).queryByTestId('graph-focus-ring')).toBeNull()
    await user.keyboard(' ')
    expect(opened).toEqual(['0:+', '0:n0', '0:n1'])
    await user.tab()
    await user.tab({ shift: true })
    expect(second).toHaveFocus()
  })
})
