import { LEAVE_QUESTION } from '../../src/hooks/useLeaveGuard'
import { act, fireEvent, screen, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { PARSE_DELAY_MS, QuickCapture } from '../../src/components/QuickCapture'
import { ASK_DELAY_MS } from '../../src/components/useQuickProposal'
import { END_FLUSH_WAIT_MS, endKeepingUnsaved, quitCheck } from '../../src/platform/flush'
import { contact, fail, LOCAL_USER } from '../support/fakeIpc'
import { advance, deferred, renderWithBridge, useOverlayTimers, type Deferred } from '../support/overlayHarness'

const DUE = '2026-05-01T07:00:00Z'
const DUE_MS = '2026-05-01T07:00:00.000Z'
const NOW = new Date('2026-04-20T01:02:03.456Z')

function parsed(over: Record<string, unknown> = {}) {
  return {
    kind: 'event',
    kind_score: 1,
    due: DUE,
    contact_id: 'c1',
    contact_match_score: 1,
    summary: '和老王开会',
    raw: '',
    confidence: 0.876,
    ...over,
  }
}

const contacts = [contact('c1', { nickname: '老王', name: '王强' }), contact('c2', { nickname: '小李' })]

function renderQuick(handlers: Record<string, unknown> = {}, initialText = '') {
  const onClose = vi.fn()
  const utils = renderWithBridge(<QuickCapture initialText={initialText} onClose={onClose} />, {
    list_contacts: [contacts, false],
    quick_parse: parsed(),
    create_event: { id: 'e9' },
    create_action: { id: 'a9' },
    create_interaction: { id: 'i9' },
    create_note: { id: 'n9' },
    ...handlers,
  })
  const invalidated: unknown[][] = []
  const real = utils.queryClient.invalidateQueries.bind(utils.queryClient)
  utils.queryClient.invalidateQueries = ((filters?: { queryKey?: unknown[] }) => {
    invalidated.push(filters?.queryKey ?? [])
    return real(filters)
  }) as typeof real
  const text = screen.getByRole('textbox', { name: '记录内容' })
  const type = (value: string) => fireEvent.change(text, { target: { value } })
  const enter = (init: Record<string, unknown> = {}) => fireEvent.keyDown(text, { key: 'Enter', ...init })
  const saveButton = () => screen.getByRole('button', { name: '记录' })
  return { ...utils, onClose, text, type, enter, saveButton, invalidated }
}

beforeEach(() => {
  useOverlayTimers()
  vi.setSystemTime(NOW)
})
afterEach(() => {
  vi.useRealTimers()
})

describe('QuickCapture preview', () => {
  it('parses after a short idle against the whole address book and shows the proposal 250 ms after typing', async () => {
    const { ipc, type, container } = renderQuick()
    await advance()
    type('  明天下午和老王开会 ')
    await advance(ASK_DELAY_MS - 1)
    expect(ipc.callsOf('quick_parse')).toEqual([])
    await advance(1)
    expect(ipc.callsOf('quick_parse')).toEqual([
      // No names of its own: the backend matches every contact, not the page's first ones.
      { user_id: 'local-default', text: '明天下午和老王开会' },
    ])
    // The answer is drawn in its place before the pause ends, out of reach until then.
    await advance(PARSE_DELAY_MS - ASK_DELAY_MS - 1)
    const preview = container.querySelector('.quick-capture__preview')
    expect(preview).toHaveAttribute('aria-hidden', 'true')
    expect(preview).toHaveAttribute('inert')
    expect(preview).toHaveClass('quick-capture__preview--held')
    expect(screen.queryByRole('radiogroup', { name: '类型' })).toBeNull()
    expect(screen.queryByRole('combobox', { name: '对象' })).toBeNull()
    await advance(1)
    expect(ipc.callsOf('quick_parse')).toHaveLength(1)
    expect(container.querySelector('.quick-capture__preview')).toBe(preview)
    expect(preview).not.toHaveAttribute('aria-hidden')
    expect(preview).not.toHaveAttribute('inert')
    expect(preview).not.toHaveClass('quick-capture__preview--held')
    expect(screen.getByRole('radio', { name: '日程' })).toHaveAttribute('aria-checked', 'true')
    expect(screen.getByText('置信度 88%')).toBeInTheDocument()
    const d = new Date(DUE)
    const pad = (n: number) => String(n).padStart(2, '0')
    expect(screen.getByLabelText('时间')).toHaveValue(
      `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`,
    )
    expect(screen.getByRole('combobox', { name: '对象' })).toHaveValue('老王')
    expect(screen.getByText('和老王开会')).toBeInTheDocument()
  })

  it('builds the preview unseen before any answer, keeps its hidden drawing while the line changes, and reveals it updated', async () => {
    const { type, container } = renderQuick({
      quick_parse: ({ text }: { text: string }) => parsed({ summary: text.endsWith('开会') ? '和老王开会' : '和老王' }),
    })
    await advance()
    // Built out of the panel's flow before the first answer, out of reach.
    const drawing = container.querySelector('.quick-capture__preview')
    expect(drawing).toHaveClass('quick-capture__preview--standby')
    expect(drawing).toHaveAttribute('inert')
    expect(screen.queryByRole('radiogroup', { name: '类型' })).toBeNull()
    type('明天和老王')
    await advance(ASK_DELAY_MS)
    expect(container.querySelector('.quick-capture__preview')).toBe(drawing)
    expect(drawing).not.toHaveClass('quick-capture__preview--standby')
    expect(drawing).toHaveAttribute('aria-hidden', 'true')
    expect(drawing).toHaveAttribute('inert')
    // A key before the pause ends: the drawing stays, hidden, until the line's own answer updates it.
    type('明天和老王开会')
    await advance(1)
    expect(container.querySelector('.quick-capture__preview')).toBe(drawing)
    expect(drawing).toHaveAttribute('aria-hidden', 'true')
    expect(screen.queryByRole('radiogroup', { name: '类型' })).toBeNull()
    await advance(ASK_DELAY_MS)
    expect(container.querySelector('.quick-capture__preview')).toBe(drawing)
    expect(drawing).toHaveAttribute('inert')
    await advance(PARSE_DELAY_MS - ASK_DELAY_MS - 1)
    expect(drawing).not.toHaveAttribute('inert')
    expect(drawing).not.toHaveAttribute('aria-hidden')
    expect(within(drawing as HTMLElement).getByText('和老王开会')).toBeInTheDocument()
    // Emptied: nothing shown, the preview back out of sight.
    type('')
    await advance(PARSE_DELAY_MS)
    expect(container.querySelector('.quick-capture__preview')).toHaveClass('quick-capture__preview--standby')
    expect(screen.queryByRole('radiogroup', { name: '类型' })).toBeNull()
  })

  it('clears the preview and the error when the text is emptied', async () => {
    const { type } = renderQuick()
    await advance()
    type('开会')
    await advance(250)
    expect(screen.getByRole('radiogroup', { name: '类型' })).toBeInTheDocument()
    type('   ')
    await advance(250)
    expect(screen.queryByRole('radiogroup', { name: '类型' })).toBeNull()
    expect(screen.getByRole('button', { name: '记录' })).toBeDisabled()
  })

  it('drops a late answer for an older text', async () => {
    const answers: Deferred[] = []
    const { type } = renderQuick({
      quick_parse: () => {
        const d = deferred()
        answers.push(d)
        return d.promise
      },
    })
    await advance()
    type('旧的')
    await advance(250)
    type('新的')
    await advance(250)
    // The newer line is asked once the older one's answer is in.
    expect(answers).toHaveLength(1)
    answers[0].resolve(parsed({ summary: '旧摘要' }))
    await advance()
    expect(screen.queryByText('旧摘要')).toBeNull()
    expect(answers).toHaveLength(2)
    answers[1].resolve(parsed({ summary: '新摘要' }))
    await advance()
    expect(screen.getByText('新摘要')).toBeInTheDocument()
    expect(screen.queryByText('旧摘要')).toBeNull()
  })

  it('asks one part of the line at a time while the parser is slow, then only the newest line', async () => {
    const answers: { text: string; d: Deferred }[] = []
    const { type, ipc } = renderQuick({
      quick_parse: (args: { text: string }) => {
        const d = deferred()
        answers.push({ text: args.text, d })
        return d.promise
      },
    })
    await advance()
    // Keys 150 ms apart: each idle of 100 ms asks its part of the line.
    for (const part of ['明', '明天', '明天下', '明天下午', '明天下午和老王']) {
      type(part)
      await advance(150)
    }
    expect(answers.map((a) => a.text)).toEqual(['明'])
    answers[0].d.resolve(parsed({ summary: '首字的摘要' }))
    await advance()
    // The parts that waited meanwhile are never sent: the whole line is next.
    expect(answers.map((a) => a.text)).toEqual(['明', '明天下午和老王'])
    answers[1].d.resolve(parsed({ summary: '整行的摘要' }))
    await advance(PARSE_DELAY_MS)
    expect(screen.getByText('整行的摘要')).toBeInTheDocument()
    expect(ipc.callsOf('quick_parse')).toHaveLength(2)
  })

  it('keeps the chosen contact across later parses, while kind and time follow each parse', async () => {
    let answer = parsed()
    const { type } = renderQuick({ quick_parse: () => answer })
    await advance()
    type('和老王开会')
    await advance(250)
    const picker = screen.getByRole('combobox', { name: '对象' })
    fireEvent.focus(picker)
    await advance()
    fireEvent.mouseDown(screen.getByRole('option', { name: '小李' }))
    await advance()
    fireEvent.click(screen.getByRole('radio', { name: '笔记' }))
    answer = parsed({ kind: 'action', contact_id: 'c1', summary: '准备材料' })
    type('和老王开会，准备材料')
    await advance(250)
    expect(screen.getByRole('combobox', { name: '对象' })).toHaveAttribute('placeholder', '小李')
    expect(screen.getByRole('radio', { name: '待办' })).toHaveAttribute('aria-checked', 'true')
  })
})

describe('QuickCapture saving', () => {
  // Every query the new record's rows feed (an interaction moves its contact's last interaction).
  const contactStale = [['contacts'], ['contact']]
  it.each([
    [
      'event',
      'create_event',
      { input: { user_id: 'local-default', title: '和老王开会', type: '其他', start_at: DUE_MS, contact_id: 'c1' } },
      [['events'], ['entity-graph']],
    ],
    [
      'action',
      'create_action',
      { input: { user_id: 'local-default', title: '和老王开会', due_at: DUE_MS, contact_id: 'c1' } },
      [['actions'], ['entity-graph']],
    ],
    [
      'interaction',
      'create_interaction',
      { input: { user_id: 'local-default', summary: '和老王开会', occurred_at: DUE_MS, contact_id: 'c1' } },
      [['interactions'], ['entity-graph'], ...contactStale],
    ],
    [
      'note',
      'create_note',
      { input: { title: '和老王开会', body: ' 明天和老王开会 ', user_id: 'local-default' } },
      [['notes'], ['entity-graph']],
    ],
  ])('saves a %s with its command, arguments and stale keys', async (kind, cmd, args, stale) => {
    const { ipc, type, enter, invalidated, onClose } = renderQuick({ quick_parse: parsed({ kind }) })
    await advance()
    type(' 明天和老王开会 ')
    await advance(250)
    enter()
    await advance()
    expect(ipc.callsOf(cmd)).toEqual([args])
    expect(invalidated).toEqual(expect.arrayContaining([['search-palette'], ['search'], ...stale]))
    if (kind !== 'interaction') expect(invalidated).not.toContainEqual(['contact'])
    expect(screen.getByRole('status')).toHaveTextContent('已记录 ✓')
    expect(onClose).not.toHaveBeenCalled()
    await advance(400)
    expect(onClose).toHaveBeenCalledTimes(1)
  })

  it("saves a range's end as the event's end while the start is the proposal's", async () => {
    const END = '2026-05-01T09:00:00Z'
    const { ipc, type, enter } = renderQuick({ quick_parse: parsed({ end: END }) })
    await advance()
    type('明天下午3点到5点和老王开会')
    await advance(250)
    enter()
    await advance()
    expect(ipc.callsOf('create_event')[0]).toMatchObject({ input: { start_at: DUE_MS, end_at: '2026-05-01T09:00:00.000Z' } })
  })

  it("drops a range's end once the start is edited, and for kinds without an end", async () => {
    const END = '2026-05-01T09:00:00Z'
    const first = renderQuick({ quick_parse: parsed({ end: END }) })
    await advance()
    first.type('明天下午3点到5点开会')
    await advance(250)
    fireEvent.change(screen.getByLabelText('时间'), { target: { value: '2026-05-02T10:00' } })
    first.enter()
    await advance()
    expect(first.ipc.callsOf('create_event')[0].input).not.toHaveProperty('end_at')
    first.unmount()
    const action = renderQuick({ quick_parse: parsed({ kind: 'action', end: END }) })
    await advance()
    action.type('明天下午3点到5点交材料')
    await advance(250)
    action.enter()
    await advance()
    expect(action.ipc.callsOf('create_action')[0].input).not.toHaveProperty('end_at')
  })

  it('uses now for a cleared time of an event', async () => {
    const { ipc, type, enter } = renderQuick({ quick_parse: parsed({ kind: 'event' }) })
    await advance()
    type('开会')
    await advance(250)
    fireEvent.click(screen.getByRole('button', { name: '清除时间' }))
    expect(screen.queryByRole('button', { name: '清除时间' })).toBeNull()
    const now = new Date().toISOString()
    enter()
    await advance()
    expect(ipc.callsOf('create_event')[0]).toMatchObject({ input: { start_at: now } })
  })

  it('sends an edited time as UTC text with milliseconds', async () => {
    const { ipc, type } = renderQuick({ quick_parse: parsed({ kind: 'action' }) })
    await advance()
    type('交报告')
    await advance(250)
    fireEvent.change(screen.getByLabelText('时间'), { target: { value: '2026-06-01T09:30' } })
    fireEvent.click(screen.getByRole('button', { name: '记录' }))
    await advance()
    expect(ipc.callsOf('create_action')[0]).toMatchObject({ input: { due_at: new Date(2026, 5, 1, 9, 30).toISOString() } })
  })

  it('with Enter before any parse, parses the full text now and saves that proposal', async () => {
    const { ipc, type, enter } = renderQuick({ quick_parse: parsed({ kind: 'action', due: null, contact_id: 'c2' }) })
    await advance()
    type('买牛奶')
    enter()
    await advance()
    expect(ipc.callsOf('quick_parse')).toHaveLength(1)
    expect(ipc.callsOf('create_action')).toEqual([
      { input: { user_id: 'local-default', title: '和老王开会', due_at: null, contact_id: 'c2' } },
    ])
    await advance(300)
    expect(ipc.callsOf('quick_parse')).toHaveLength(1)
  })

  it('with Enter right after an edit, saves the proposal for the current text, not the shown one', async () => {
    let answer = parsed({ kind: 'note', summary: '旧' })
    const { ipc, type, enter } = renderQuick({ quick_parse: () => answer })
    await advance()
    type('旧')
    await advance(250)
    answer = parsed({ kind: 'interaction', summary: '新', due: '2026-03-01T00:00:00Z', contact_id: null })
    type('新')
    enter()
    await advance()
    expect(ipc.callsOf('quick_parse').map((c) => c.text)).toEqual(['旧', '新'])
    expect(ipc.callsOf('create_note')).toEqual([])
    expect(ipc.callsOf('create_interaction')).toEqual([
      { input: { user_id: 'local-default', summary: '新', occurred_at: '2026-03-01T00:00:00.000Z', contact_id: null } },
    ])
  })

  it('saves once for a double Enter and stays locked after "已记录 ✓"', async () => {
    const created = deferred()
    const { ipc, type, enter, saveButton } = renderQuick({ create_event: () => created.promise })
    await advance()
    type('开会')
    await advance(250)
    enter()
    enter()
    fireEvent.click(saveButton())
    await advance()
    expect(saveButton()).toBeDisabled()
    created.resolve({ id: 'e1' })
    await advance()
    enter()
    await advance()
    expect(ipc.callsOf('create_event')).toHaveLength(1)
    expect(saveButton()).toBeDisabled()
  })

  it('shows a parse failure only once the pause after the last change ends', async () => {
    const { type } = renderQuick({ quick_parse: fail('invalid argument: text') })
    await advance()
    type('开会')
    await advance(PARSE_DELAY_MS - 1)
    expect(screen.queryByRole('alert')).toBeNull()
    await advance(1)
    expect(screen.getByRole('alert')).toHaveTextContent('invalid argument: text')
  })

  it('keeps the shown proposal until the pause after the next change ends, then shows the new one', async () => {
    let answer = parsed()
    const { ipc, type } = renderQuick({ quick_parse: () => answer })
    await advance()
    type('开会')
    await advance(PARSE_DELAY_MS)
    answer = parsed({ summary: '新摘要' })
    type('开会吧')
    await advance(PARSE_DELAY_MS - 1)
    expect(ipc.callsOf('quick_parse')).toHaveLength(2)
    expect(screen.getByText('和老王开会')).toBeInTheDocument()
    expect(screen.queryByText('新摘要')).toBeNull()
    await advance(1)
    expect(screen.getByText('新摘要')).toBeInTheDocument()
  })

  it('shows a parse failure, keeps the text, and parses again on save', async () => {
    const { ipc, type, enter, text, saveButton } = renderQuick({ quick_parse: fail('invalid argument: text') })
    await advance()
    type('开会')
    await advance(250)
    expect(screen.getByRole('alert')).toHaveTextContent('invalid argument: text')
    expect(screen.queryByRole('radiogroup', { name: '类型' })).toBeNull()
    expect(saveButton()).toBeEnabled()
    enter()
    await advance()
    expect(ipc.callsOf('quick_parse')).toHaveLength(2)
    expect(screen.getByRole('alert')).toHaveTextContent('invalid argument: text')
    expect(text).toHaveValue('开会')
    expect(saveButton()).toBeEnabled()
  })

  it('shows a save failure with everything kept, and saves again', async () => {
    let failing = true
    const { ipc, type, enter, text, saveButton, onClose } = renderQuick({
      create_event: () => (failing ? fail('disk full') : { id: 'e1' }),
    })
    await advance()
    type('开会')
    await advance(250)
    enter()
    await advance()
    expect(screen.getByRole('alert')).toHaveTextContent('disk full')
    expect(text).toHaveValue('开会')
    expect(screen.getByRole('combobox', { name: '对象' })).toHaveValue('老王')
    expect(saveButton()).toBeEnabled()
    await advance(1000)
    expect(onClose).not.toHaveBeenCalled()
    failing = false
    enter()
    await advance()
    expect(ipc.callsOf('create_event')).toHaveLength(2)
    expect(screen.getByRole('status')).toHaveTextContent('已记录 ✓')
  })

  it('asks to wait while the user id is not known', async () => {
    const user = deferred()
    const { ipc, type, enter } = renderQuick({ get_local_user: () => user.promise })
    await advance()
    type('开会')
    enter()
    await advance()
    expect(screen.getByRole('alert')).toHaveTextContent('本地用户尚未就绪，请稍候再试')
    expect(ipc.callsOf('create_event')).toEqual([])
    user.resolve(LOCAL_USER)
    await advance()
  })

  it('does not save on Enter during a composition, and Shift+Enter adds a line', async () => {
    const { ipc, type, enter } = renderQuick()
    await advance()
    type('开会')
    await advance(250)
    enter({ isComposing: true })
    enter({ keyCode: 229 })
    enter({ shiftKey: true })
    await advance()
    expect(ipc.callsOf('create_event')).toEqual([])
  })
})

describe('QuickCapture contacts', () => {
  it('loads a proposed contact missing from the list so the picker shows it', async () => {
    const { ipc, type } = renderQuick({
      quick_parse: parsed({ contact_id: 'c77' }),
      get_contact: contact('c77', { nickname: '远方的朋友' }),
    })
    await advance()
    type('给远方的朋友打电话')
    await advance(250)
    expect(ipc.callsOf('get_contact')).toEqual([{ id: 'c77' }])
    expect(screen.getByRole('combobox', { name: '对象' })).toHaveValue('远方的朋友')
  })

  it('drops a proposed contact that cannot be loaded', async () => {
    const { ipc, type, enter } = renderQuick({
      quick_parse: parsed({ contact_id: 'gone' }),
      get_contact: fail('not found'),
    })
    await advance()
    type('开会')
    await advance(250)
    enter()
    await advance()
    expect(ipc.callsOf('create_event')[0]).toMatchObject({ input: { contact_id: null } })
  })

  it('offers the inline creator when there are no contacts, and links the new one', async () => {
    const { ipc, type, enter } = renderQuick({
      list_contacts: [[], false],
      quick_parse: parsed({ contact_id: null }),
      create_contact: contact('new1', { nickname: '阿强' }),
    })
    await advance()
    type('和阿强吃饭')
    await advance(250)
    fireEvent.focus(screen.getByRole('combobox', { name: '对象' }))
    await advance()
    expect(screen.getByText('还没有联系人，先加一个吧')).toBeInTheDocument()
    fireEvent.click(screen.getByRole('button', { name: '+ 新建联系人' }))
    await advance()
    const creator = screen.getByRole('group', { name: '新建联系人' })
    fireEvent.change(within(creator).getByRole('textbox', { name: '昵称' }), { target: { value: '阿强' } })
    fireEvent.click(within(creator).getByRole('button', { name: '保存' }))
    await advance()
    expect(screen.getByRole('combobox', { name: '对象' })).toHaveAttribute('placeholder', '阿强')
    // The focus is back in the text, so the next key types there: on the next
    // frame, a real one (frames are not faked here, so the fake clock alone
    // does not bring it).
    await advance(50)
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())))
    expect(screen.getByRole('textbox', { name: '记录内容' })).toHaveFocus()
    // The line is matched again with the new contact in the book, and the choice survives its answer.
    const parsedBefore = ipc.callsOf('quick_parse').length
    await advance(250)
    expect(ipc.callsOf('quick_parse')).toHaveLength(parsedBefore + 1)
    expect(ipc.callsOf('quick_parse').at(-1)).not.toHaveProperty('contact_names')
    enter()
    await advance()
    expect(ipc.callsOf('create_event')[0]).toMatchObject({ input: { contact_id: 'new1' } })
  })

  it('Escape in the picker list or the creator closes at most those; presses there are not on the dimmed area', async () => {
    const { type, onClose } = renderQuick()
    await advance()
    type('开会')
    await advance(250)
    const picker = screen.getByRole('combobox', { name: '对象' })
    fireEvent.focus(picker)
    await advance()
    fireEvent.mouseDown(screen.getByRole('listbox'))
    fireEvent.keyDown(picker, { key: 'Escape' })
    expect(onClose).not.toHaveBeenCalled()
    expect(screen.queryByRole('listbox')).toBeNull()

    fireEvent.focus(picker)
    await advance()
    fireEvent.click(screen.getByRole('button', { name: '+ 新建联系人' }))
    await advance()
    const nickname = screen.getByRole('textbox', { name: '昵称' })
    fireEvent.keyDown(nickname, { key: 'Escape' })
    fireEvent.mouseDown(nickname)
    expect(onClose).not.toHaveBeenCalled()

    fireEvent.keyDown(screen.getByRole('textbox', { name: '记录内容' }), { key: 'Escape', isComposing: true })
    expect(onClose).not.toHaveBeenCalled()
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    fireEvent.keyDown(screen.getByRole('textbox', { name: '记录内容' }), { key: 'Escape' })
    expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
    expect(onClose).toHaveBeenCalledTimes(1)
  })

  it('answers a close from outside (the shortcut) as its own roads do', async () => {
    const closeCheck = { current: null as (() => boolean) | null }
    const onClose = vi.fn()
    renderWithBridge(<QuickCapture initialText="" onClose={onClose} closeCheck={closeCheck} />, { list_contacts: [contacts, false], quick_parse: parsed() })
    await advance()
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    expect(closeCheck.current?.()).toBe(true)
    expect(confirm).not.toHaveBeenCalled()
    fireEvent.change(screen.getByRole('textbox', { name: '记录内容' }), { target: { value: '周五交报告' } })
    expect(closeCheck.current?.()).toBe(false)
    expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
  })

  it.each([
    ['✕', () => fireEvent.click(screen.getByRole('button', { name: '关闭' }))],
    ['取消', () => fireEvent.click(screen.getByRole('button', { name: '取消' }))],
    ['Esc', () => fireEvent.keyDown(screen.getByRole('textbox', { name: '记录内容' }), { key: 'Escape' })],
    ['the dimmed area', () => fireEvent.mouseDown(screen.getByTestId('quick-capture-backdrop'))],
  ])('a typed line is asked about before %s drops it', async (_road, close) => {
    const { type, onClose } = renderQuick()
    await advance()
    type('明天给老王回电话')
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    close()
    expect(confirm).toHaveBeenCalledWith(LEAVE_QUESTION)
    expect(onClose).not.toHaveBeenCalled()
    expect(screen.getByRole('textbox', { name: '记录内容' })).toHaveValue('明天给老王回电话')
    confirm.mockReturnValue(true)
    close()
    expect(onClose).toHaveBeenCalledTimes(1)
  })

  it('closes with "✕", "取消" and a press on the dimmed area', async () => {
    const { onClose } = renderQuick()
    await advance()
    fireEvent.mouseDown(screen.getByRole('dialog', { name: '快速记录' }))
    expect(onClose).not.toHaveBeenCalled()
    fireEvent.mouseDown(screen.getByTestId('quick-capture-backdrop'))
    fireEvent.click(screen.getByRole('button', { name: '关闭' }))
    fireEvent.click(screen.getByRole('button', { name: '取消' }))
    expect(onClose).toHaveBeenCalledTimes(3)
  })
})

// The typed line is input like a form's: the quit question counts it, an end
// that cannot ask hands it over as a recovery copy, and the panel opened
// again offers it back.
describe('QuickCapture at the end of the program', () => {
  it('a typed line is asked about at quit and kept at an end that cannot ask; a recorded one is not', async () => {
    const { type, enter, unmount } = renderQuick()
    await advance()
    expect(await quitCheck()).toEqual({ unsaved: 0, can_save: true })
    type('明天给老王回电话')
    await advance()
    expect(await quitCheck()).toEqual({ unsaved: 1, can_save: false })
    const ending = endKeepingUnsaved()
    await advance(END_FLUSH_WAIT_MS)
    expect(await ending).toEqual({ copies: [{ key: 'quick:capture', text: '明天给老王回电话' }] })
    enter()
    await advance(PARSE_DELAY_MS)
    expect(screen.getByRole('status')).toHaveTextContent('已记录 ✓')
    expect(await quitCheck()).toEqual({ unsaved: 0, can_save: true })
    unmount()
  })

  it.each([
    [true, '明天给老王回电话'],
    [false, ''],
  ])('the panel opened again offers the kept line (taken back: %s) and drops the copy', async (answer, shown) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(answer)
    const { ipc } = renderQuick({
      find_recovery_copy: { key: 'quick:capture', saved_at: '2026-04-19T07:02:00.000Z', text: '明天给老王回电话' },
      drop_recovery_copy: null,
    })
    await advance()
    await advance()
    expect(ipc.callsOf('find_recovery_copy')).toEqual([{ key: 'quick:capture' }])
    expect(confirm.mock.calls[0][0]).toMatch(/^发现未保存的修改（/)
    expect(ipc.callsOf('drop_recovery_copy')).toEqual([{ key: 'quick:capture' }])
    expect(screen.getByRole('textbox', { name: '记录内容' })).toHaveValue(shown)
  })
})
