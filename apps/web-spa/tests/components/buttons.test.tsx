import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative, resolve } from 'node:path'
import { render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { MemoryRouter } from 'react-router'
import { describe, expect, it, vi } from 'vitest'
import { DetailActions } from '../../src/components/DetailActions'

const SRC = resolve(__dirname, '../../src')

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? sources(path) : path.endsWith('.tsx') ? [path] : []
  })
}

// The class lists written out in the page code: "…", '…' and `…` after className=.
const CLASS_LIST = /className=(?:"([^"]*)"|\{'([^']*)'|\{`([^`]*)`)/g
const VARIANTS = ['btn--primary', 'btn--secondary', 'btn--success', 'btn--danger', 'btn--ghost']

describe('buttons', () => {
  it('every .btn in the pages names its kind (primary, secondary, success, danger or ghost), so none shows as bare text', () => {
    const bare: string[] = []
    for (const file of sources(SRC)) {
      const lines = readFileSync(file, 'utf8').split('\n')
      lines.forEach((line, i) => {
        for (const m of line.matchAll(CLASS_LIST)) {
          const classes = (m[1] ?? m[2] ?? m[3]).split(/\s+/)
          if (classes.includes('btn') && !classes.some((c) => VARIANTS.includes(c))) bare.push(`${relative(SRC, file)}:${i + 1}`)
        }
      })
    }
    expect(bare).toEqual([])
  })

  it.each([
    ['a route', '/contacts/c1/edit', 'link'],
    ['an action on the page', null, 'button'],
  ])('DetailActions: 编辑 as %s, 删除 in danger, and 删除中… while it runs', async (_what, to, role) => {
    const onEdit = vi.fn()
    const onDelete = vi.fn()
    const { container, rerender } = render(
      <MemoryRouter>
        <DetailActions edit={to ?? onEdit} deleting={false} onDelete={onDelete}>
          <button type="button" className="btn btn--secondary">
            更换头像
          </button>
        </DetailActions>
      </MemoryRouter>,
    )
    const edit = screen.getByRole(role as 'link' | 'button', { name: '编辑' })
    expect(edit).toHaveClass('btn', 'btn--secondary')
    if (to) expect(edit).toHaveAttribute('href', to)
    else {
      await userEvent.click(edit)
      expect(onEdit).toHaveBeenCalledTimes(1)
    }
    // The record's own buttons come first, then 编辑, then 删除.
    expect([...container.querySelectorAll('a, button')].map((b) => b.textContent)).toEqual(['更换头像', '编辑', '删除'])
    const remove = screen.getByRole('button', { name: '删除' })
    expect(remove).toHaveClass('btn', 'btn--danger')
    await userEvent.click(remove)
    expect(onDelete).toHaveBeenCalledTimes(1)

    rerender(
      <MemoryRouter>
        <DetailActions edit={to ?? onEdit} deleting onDelete={onDelete} />
      </MemoryRouter>,
    )
    expect(screen.getByRole('button', { name: '删除中…' })).toBeDisabled()
  })
})
