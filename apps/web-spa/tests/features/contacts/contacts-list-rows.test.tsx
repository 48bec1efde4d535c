// How much of the contacts list renders when a page is appended: only the
// new page's rows; the rows already shown are left alone.

import { screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it, vi } from 'vitest'
import { routes } from '../../../src/routes-config'
import { contact, tag } from '../../support/fakeIpc'
import { renderApp } from '../../support/renderApp'

// Every row draws one avatar, so the avatar's renders count the rows' renders.
const avatarRenders = vi.hoisted(() => new Map<string, number>())
vi.mock('../../../src/components/Avatar', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../../src/components/Avatar')>()
  function CountingAvatar(props: Parameters<typeof real.Avatar>[0]) {
    avatarRenders.set(props.name, (avatarRenders.get(props.name) ?? 0) + 1)
    return real.Avatar(props)
  }
  function CountingContactAvatar(props: Parameters<typeof real.ContactAvatar>[0]) {
    const name = real.contactAvatarName(props.contact)
    avatarRenders.set(name, (avatarRenders.get(name) ?? 0) + 1)
    return real.ContactAvatar(props)
  }
  return { ...real, Avatar: CountingAvatar, ContactAvatar: CountingContactAvatar, default: CountingAvatar }
})

type Args = Record<string, unknown>
const TITLE = { selector: '.row-card__title' }
const friends = tag('t1', '朋友', '#22c55e')
const everyone = Array.from({ length: 50 }, (_, i) =>
  contact(`m${String(i).padStart(2, '0')}`, {
    nickname: `人${i}`,
    importance: i % 2 ? 'high' : 'low',
    tags: i % 3 ? [] : [friends],
  }),
)

/** Pages of `limit` after the cursor's id, each answered with fresh objects (as the bridge does). */
function pages({ p }: Args) {
  const q = p as Args
  const start = q.cursor ? everyone.findIndex((c) => c.id === String(q.cursor).split(',')[1]) + 1 : 0
  const page = everyone.slice(start, start + (q.limit as number)).map((c) => structuredClone(c))
  return [page, start + page.length < everyone.length]
}

const rendersOf = (from: number, to: number) => everyone.slice(from, to).map((c) => avatarRenders.get(c.nickname) ?? 0)

describe('ContactsList rows', () => {
  it('renders only the appended page’s rows when more are loaded', async () => {
    const user = userEvent.setup({ delay: null })
    renderApp('/contacts', { table: routes, handlers: { list_tags: [friends], list_contacts: pages } })
    await screen.findByText('人19', TITLE)
    const firstPage = rendersOf(0, 20)
    expect(firstPage.every((n) => n >= 1)).toBe(true)

    await user.click(screen.getByRole('button', { name: '加载更多' }))
    await screen.findByText('人39', TITLE)
    await waitFor(() => expect(screen.getByRole('button', { name: '加载更多' })).toBeEnabled())
    // The header and the panel counts follow the longer list...
    expect(screen.getByText(/40 个人/)).toBeInTheDocument()
    expect(screen.getByRole('button', { name: /朋友/ })).toHaveTextContent('朋友14')
    // ...while the first page's rows were not rendered again, and the second
    // page's rows as often as the first page's were on their arrival.
    expect(rendersOf(0, 20)).toEqual(firstPage)
    expect(rendersOf(20, 40)).toEqual(firstPage)

    const twoPages = rendersOf(0, 40)
    await user.click(screen.getByRole('button', { name: '加载更多' }))
    await screen.findByText('人49', TITLE)
    expect(rendersOf(0, 40)).toEqual(twoPages)
    expect(rendersOf(40, 50).every((n) => n >= 1)).toBe(true)
  })
})
