import { focusManager } from '@tanstack/react-query'
import { screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it } from 'vitest'
import { routes } from '../../../src/routes-config'
import { contact, fail, tag } from '../../support/fakeIpc'
import { renderApp } from '../../support/renderApp'

type Args = Record<string, unknown>
const box = (name: string) => screen.getByRole('textbox', { name })

describe('ContactNew', () => {
  it('keeps 保存 disabled while the nickname is blank', async () => {
    const user = userEvent.setup({ delay: null })
    renderApp('/contacts/new', { table: routes, handlers: { list_tags: [] } })
    const save = await screen.findByRole('button', { name: '保存' })
    expect(save).toBeDisabled()
    await user.type(box('昵称 *'), '   ')
    expect(save).toBeDisabled()
    await user.type(box('昵称 *'), '阿')
    expect(save).toBeEnabled()
    expect(box('昵称 *')).toHaveFocus()
    expect(box('昵称 *')).toHaveAttribute('placeholder', '给他/她起个昵称')
  })

  it('sends trimmed texts, nulls for empty ones, tag_ids null without tags, and goes to the new contact', async () => {
    const user = userEvent.setup({ delay: null })
    const { ipc, router } = renderApp('/contacts/new', {
      table: routes,
      handlers: { list_tags: [], create_contact: (a: Args) => contact('new-1', a.input as Args) },
    })
    await user.type(await screen.findByRole('textbox', { name: '昵称 *' }), '  小王 ')
    await user.type(box('公司'), ' Acme ')
    await user.type(box('电话'), '138')
    await user.selectOptions(screen.getByRole('combobox', { name: '重要性' }), '高')
    await user.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/contacts/new-1'))
    expect(ipc.callsOf('create_contact')).toEqual([
      {
        input: {
          user_id: 'local-default',
          nickname: '小王',
          name: null,
          company: 'Acme',
          title: null,
          address: null,
          email: null,
          phone: '138',
          wechat: null,
          importance: 'high',
          tag_ids: null,
        },
      },
    ])
  })

  it('a failed save keeps every field and shows the reason', async () => {
    const user = userEvent.setup({ delay: null })
    const { ipc } = renderApp('/contacts/new', {
      table: routes,
      handlers: { list_tags: [], create_contact: fail('UNIQUE constraint failed: contacts.email') },
    })
    await user.type(await screen.findByRole('textbox', { name: '昵称 *' }), '小王')
    await user.type(box('邮箱'), 'w@x.cn')
    await user.type(box('微信'), 'wx-1')
    await user.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('保存失败 UNIQUE constraint failed: contacts.email')
    expect(box('昵称 *')).toHaveValue('小王')
    expect(box('邮箱')).toHaveValue('w@x.cn')
    expect(box('微信')).toHaveValue('wx-1')
    expect(screen.getByRole('button', { name: '保存' })).toBeEnabled()
    expect(ipc.callsOf('create_contact')).toHaveLength(1)
  })
})

describe('the e-mail field', () => {
  it.each([
    ['张三@例子.中国', true],
    ['josé@correo.es', true],
    ['lin@', false],
    ['lin example.com', false],
  ])('%s is saved: %s', async (address, saved) => {
    const user = userEvent.setup({ delay: null })
    const { ipc } = renderApp('/contacts/new', {
      table: routes,
      handlers: { list_tags: [], create_contact: (a: Args) => contact('new-1', a.input as Args) },
    })
    await user.type(await screen.findByRole('textbox', { name: '昵称 *' }), '小王')
    await user.type(box('邮箱'), address)
    await user.click(screen.getByRole('button', { name: '保存' }))
    if (saved) {
      await waitFor(() => expect(ipc.callsOf('create_contact')).toHaveLength(1))
      expect((ipc.callsOf('create_contact')[0] as { input: Args }).input.email).toBe(address)
    } else {
      expect(await screen.findByRole('alert')).toHaveTextContent('邮箱格式不正确')
      expect(ipc.callsOf('create_contact')).toHaveLength(0)
      expect(box('邮箱')).toHaveValue(address)
    }
  })
})

describe('ContactEdit', () => {
  const work = tag('t1', '同事')
  const stored = contact('c9', { nickname: '老李', company: 'Old Co', wechat: 'lee', importance: 'normal', tags: [work] })

  it('fills once, keeps typing across a refetch, and sends only what was changed: a cleared field as null, a tag taken off', async () => {
    const user = userEvent.setup({ delay: null })
    let gets = 0
    const { ipc, router } = renderApp('/contacts/c9/edit', {
      table: routes,
      handlers: {
        list_tags: [work],
        get_contact: () => {
          gets++
          return gets === 1 ? stored : { ...stored, nickname: '别人改的' }
        },
        update_contact: (a: Args) => ({ ...stored, ...(a.input as Args) }),
      },
    })
    expect(await screen.findByRole('textbox', { name: '昵称 *' })).toHaveValue('老李')
    expect(screen.getByRole('heading', { name: '编辑联系人' })).toBeInTheDocument()
    expect(screen.getByRole('combobox', { name: '重要性' })).toHaveValue('medium')
    expect(box('昵称 *')).not.toHaveAttribute('placeholder')
    await user.clear(box('公司'))
    await user.type(box('地址'), ' 北京 ')
    // A focus of the window refetches the contact; what was typed stays.
    focusManager.setFocused(false)
    focusManager.setFocused(true)
    await waitFor(() => expect(gets).toBe(2))
    focusManager.setFocused(undefined)
    await user.click(screen.getByRole('button', { name: '移除标签 同事' }))
    expect(box('昵称 *')).toHaveValue('老李')
    expect(box('地址')).toHaveValue(' 北京 ')
    await user.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/contacts'))
    expect(ipc.callsOf('update_contact')).toEqual([{ input: { id: 'c9', company: null, address: '北京', tag_ids: [] } }])
  })

  it('left open across a sync pass, saves only what was typed over what the pass brought', async () => {
    const user = userEvent.setup({ delay: null })
    const friend = tag('t2', '朋友')
    let now: Record<string, unknown> = stored
    const { ipc, router } = renderApp('/contacts/c9/edit', {
      table: routes,
      handlers: {
        list_tags: [work, friend],
        get_contact: () => now,
        update_contact: (a: Args) => ({ ...now, ...(a.input as Args) }),
      },
    })
    await user.type(await screen.findByRole('textbox', { name: '职位' }), '总监')
    await user.click(screen.getByRole('textbox', { name: '搜索或新建标签' }))
    await user.click(await screen.findByRole('button', { name: '朋友' }))
    // Another device set the phone, changed the company and put the same tag on and another one.
    now = { ...stored, phone: '13800000000', company: 'New Co', tags: [work, friend, tag('t3', '家人')] }
    ipc.emit('tandrel:sync-changed', { kinds: ['contact', 'contact_tag'] })
    await waitFor(() => expect(ipc.callsOf('get_contact').length).toBeGreaterThan(1))
    await user.click(screen.getByRole('button', { name: '移除标签 同事' }))
    await user.click(screen.getByRole('button', { name: '保存' }))
    await waitFor(() => expect(router.state.location.pathname).toBe('/contacts'))
    expect(ipc.callsOf('update_contact')).toEqual([{ input: { id: 'c9', title: '总监', tag_ids: ['t2', 't3'] } }])
  })

  it('says when the contact was deleted elsewhere while the form stayed open, and keeps the typing', async () => {
    const user = userEvent.setup({ delay: null })
    let gone = false
    const { ipc } = renderApp('/contacts/c9/edit', {
      table: routes,
      handlers: {
        list_tags: [work],
        get_contact: () => (gone ? fail('Query returned no rows') : stored),
        update_contact: fail('该联系人已被删除，修改未保存'),
      },
    })
    await user.type(await screen.findByRole('textbox', { name: '职位' }), '总监')
    gone = true
    ipc.emit('tandrel:sync-changed', { kinds: ['contact'] })
    expect(await screen.findByText('该联系人已在别处删除，这里的修改无法保存。')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByText(/该联系人已被删除，修改未保存/)).toBeInTheDocument()
    expect(box('职位')).toHaveValue('总监')
  })

  it('a failed save keeps the typed text under 保存失败', async () => {
    const user = userEvent.setup({ delay: null })
    renderApp('/contacts/c9/edit', {
      table: routes,
      handlers: { list_tags: [work], get_contact: stored, update_contact: fail('') },
    })
    await user.type(await screen.findByRole('textbox', { name: '职位' }), '总监')
    await user.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('保存失败 未知错误')
    expect(box('职位')).toHaveValue('总监')
    expect(box('公司')).toHaveValue('Old Co')
  })

  it('keeps the typed text of a contact deleted meanwhile and says so in Chinese', async () => {
    const user = userEvent.setup({ delay: null })
    renderApp('/contacts/c9/edit', {
      table: routes,
      handlers: { list_tags: [work], get_contact: stored, update_contact: fail('Query returned no rows') },
    })
    await user.type(await screen.findByRole('textbox', { name: '职位' }), '总监')
    await user.click(screen.getByRole('button', { name: '保存' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('保存失败 该记录已被删除')
    expect(screen.queryByText(/Query returned no rows/)).toBeNull()
    expect(box('职位')).toHaveValue('总监')
  })

  it('says when the contact cannot be loaded', async () => {
    renderApp('/contacts/gone/edit', { table: routes, handlers: { list_tags: [], get_contact: fail('contact not found') } })
    expect(await screen.findByRole('alert')).toHaveTextContent('加载联系人失败：contact not found')
  })
})
