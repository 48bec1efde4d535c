import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CardScanner } from '../../../src/features/contacts/CardScanner'
import { RescanCardModal } from '../../../src/features/contacts/RescanCardModal'
import { applyScan, confidenceText, filledKeys, type ScanResult } from '../../../src/features/contacts/cardScan'
import { routes } from '../../../src/routes-config'
import { contact, fail, installFakeIpc, LOCAL_USER } from '../../support/fakeIpc'
import { renderApp } from '../../support/renderApp'
import { AdapterProvider, DesktopAdapter, getBridge } from '../../../src/lib/adapter'
import type { ReactNode } from 'react'

// jsdom cannot decode pictures: the codec reports the size the test gives
// each file name and "encodes" a fixed picture.
const codec = vi.hoisted(() => ({
  sizes: {} as Record<string, { width: number; height: number }>,
  surfaces: [] as { width: number; height: number; drawn: unknown[] }[],
  encodes: [] as { type: string; quality: number }[],
}))

vi.mock('../../../src/features/contacts/imageCodec', () => ({
  decodeImage: async (blob: File) => {
    const s = codec.sizes[blob.name]
    if (!s) throw new Error('decode failed')
    return { ...s, source: 'SRC', close: () => undefined }
  },
  drawSurface: (width: number, height: number, paint: (ctx: unknown) => void) => {
    const drawn: unknown[] = []
    paint({ drawImage: (...a: unknown[]) => drawn.push(a) })
    codec.surfaces.push({ width, height, drawn })
    return {}
  },
  encodeSurface: async (_c: unknown, type: string, quality: number) => {
    codec.encodes.push({ type, quality })
    return new Blob(['SMALL'], { type })
  },
  previewUrl: () => 'blob:x',
  releasePreviewUrl: () => undefined,
}))

const MB = 1024 * 1024

/** A picture file of the given name, type and reported size holding a short text. */
function photo(name: string, bytes: number, content = 'PHOTO', type = 'image/jpeg'): File {
  const f = new File([content], name, { type })
  Object.defineProperty(f, 'size', { value: bytes })
  return f
}

function result(extra: Partial<ScanResult> = {}): ScanResult {
  return {
    raw_text: '张三\nAcme 公司',
    avg_confidence: 0.876,
    langs_actual: ['zh', 'en'],
    fields: { name: '张三', company: 'Acme', title: null, email: 'z@acme.cn', phone: ['138 0000', '010-1234'], address: null },
    ...extra,
  }
}

/**
 * Renders ui with the desktop adapter over the installed fake bridge; the
 * adapter's own look-up of the user is answered aside, so the bridge's
 * calls are the scanner's alone.
 */
function renderOverBridge(ui: ReactNode) {
  const bridge = getBridge()!
  const adapter = new DesktopAdapter({
    invoke: (cmd, args) => (cmd === 'get_local_user' ? Promise.resolve(LOCAL_USER) : bridge.invoke(cmd, args)),
    listen: (event, handler) => bridge.listen(event, handler),
  })
  return render(<AdapterProvider value={adapter}>{ui}</AdapterProvider>)
}

function pick(file: File) {
  fireEvent.change(screen.getByTestId('card-file'), { target: { files: [file] } })
}

beforeEach(() => {
  codec.sizes = {}
  codec.surfaces = []
  codec.encodes = []
})
afterEach(() => vi.restoreAllMocks())

describe('card scan rules', () => {
  it('formats the confidence and languages', () => {
    const cases: [number, string[], string][] = [
      [0.876, ['zh', 'en'], '置信度 88% · zh+en'],
      [0.5, [], '置信度 50%'],
      [0, ['zh'], '置信度 0% · zh'],
      [1, ['zh', 'en', 'ja'], '置信度 100% · zh+en+ja'],
    ]
    for (const [c, langs, want] of cases) expect(confidenceText({ avg_confidence: c, langs_actual: langs })).toBe(want)
  })

  it('copies only the non-empty scanned fields it is given', () => {
    const form = { nickname: '老张', name: '旧名', company: '', title: 'CTO', email: '', phone: '1', address: '北京', wechat: 'w' }
    const fields = { name: '张三', company: '  ', title: null, email: 'z@a.cn', phone: ['1', '2'], address: '' }
    expect(filledKeys(fields)).toEqual(['name', 'email', 'phone'])
    expect(applyScan(form, fields)).toEqual({ ...form, name: '张三', email: 'z@a.cn', phone: '1 / 2' })
    expect(applyScan(form, fields, ['email'])).toEqual({ ...form, email: 'z@a.cn' })
    expect(applyScan(form, { phone: [] })).toEqual(form)
  })
})

describe('CardScanner', () => {
  it('refuses a 12 MB photo before any decoding, preview or call', async () => {
    const ipc = installFakeIpc({ extract_card: result() })
    renderOverBridge(<CardScanner onApply={vi.fn()} />)
    codec.sizes['big.jpg'] = { width: 4000, height: 3000 }
    pick(photo('big.jpg', 12 * MB))
    expect(await screen.findByRole('alert')).toHaveTextContent('图片过大，请压缩到 10MB 以下')
    expect(screen.queryByRole('img', { name: '名片预览' })).toBeNull()
    expect(ipc.calls).toEqual([])
    expect(codec.surfaces).toEqual([])
  })

  it('shrinks only photos above 2 MiB wider than 1600 px, and sends bare Base64', async () => {
    const ipc = installFakeIpc({ extract_card: result() })
    renderOverBridge(<CardScanner onApply={vi.fn()} />)
    const cases: [string, number, { width: number; height: number }, string][] = [
      ['wide.jpg', 3 * MB, { width: 4000, height: 3000 }, btoa('SMALL')],
      ['narrow.jpg', 3 * MB, { width: 1200, height: 900 }, btoa('narrow')],
      ['small.jpg', 1 * MB, { width: 5000, height: 3000 }, btoa('small')],
      ['limit.jpg', 2 * MB, { width: 5000, height: 3000 }, btoa('limit')],
    ]
    for (const [name, size, dims, sent] of cases) {
      codec.sizes[name] = dims
      const before = ipc.callsOf('extract_card').length
      pick(photo(name, size, name.split('.')[0]))
      await waitFor(() => expect(ipc.callsOf('extract_card')).toHaveLength(before + 1))
      expect(ipc.callsOf('extract_card')[before], name).toEqual({ image_base64: sent })
      await screen.findByText('置信度 88% · zh+en')
    }
    expect(codec.surfaces.map((s) => [s.width, s.height])).toEqual([[1600, 1200]])
    expect(codec.surfaces[0].drawn).toEqual([['SRC', 0, 0, 1600, 1200]])
    expect(codec.encodes).toEqual([{ type: 'image/jpeg', quality: 0.85 }])
    expect(screen.getByRole('button', { name: '换一张' })).toBeInTheDocument()
  })

  it('shows the fields as text in order, the raw text, and applies them', async () => {
    installFakeIpc({ extract_card: result({ raw_text: '<b>张三</b>\n<img src=x onerror=alert(1)>' }) })
    const onApply = vi.fn()
    renderOverBridge(<CardScanner onApply={onApply} />)
    codec.sizes['c.png'] = { width: 800, height: 500 }
    pick(photo('c.png', 1000, 'card', 'image/png'))
    expect(await screen.findByText('置信度 88% · zh+en')).toBeInTheDocument()
    const terms = screen.getAllByRole('term').map((t) => t.textContent)
    expect(terms).toEqual(['姓名', '公司', '邮箱', '电话'])
    expect(screen.getByText('138 0000 / 010-1234')).toBeInTheDocument()
    expect(screen.getByText(/<img src=x onerror=alert\(1\)>/)).toBeInTheDocument()
    expect(document.querySelector('b, pre img')).toBeNull()
    expect(screen.getByRole('img', { name: '名片预览' })).toHaveAttribute('src', `data:image/png;base64,${btoa('card')}`)
    await userEvent.click(screen.getByRole('button', { name: '应用到表单' }))
    expect(onApply).toHaveBeenCalledWith({
      name: '张三',
      company: 'Acme',
      title: null,
      email: 'z@acme.cn',
      phone: ['138 0000', '010-1234'],
      address: null,
    })
  })

  it('offers "应用到表单" for an all-empty result without rows', async () => {
    installFakeIpc({
      extract_card: result({ langs_actual: [], fields: { name: null, company: null, title: null, email: null, phone: [], address: null } }),
    })
    const onApply = vi.fn()
    renderOverBridge(<CardScanner onApply={onApply} />)
    codec.sizes['c.png'] = { width: 800, height: 500 }
    pick(photo('c.png', 1000))
    expect(await screen.findByText('置信度 88%')).toBeInTheDocument()
    expect(screen.queryAllByRole('term')).toEqual([])
    await userEvent.click(screen.getByRole('button', { name: '应用到表单' }))
    expect(onApply).toHaveBeenCalledWith({ name: null, company: null, title: null, email: null, phone: [], address: null })
  })

  it('does not send a file that is not an image, and shows backend failures as they come', async () => {
    const ipc = installFakeIpc({ extract_card: fail('未配置识别服务密钥') })
    renderOverBridge(<CardScanner onApply={vi.fn()} />)
    pick(photo('notes.png', 500, 'not a picture'))
    expect(await screen.findByRole('alert')).toHaveTextContent('image load failed')
    expect(ipc.calls).toEqual([])
    codec.sizes['c.png'] = { width: 800, height: 500 }
    pick(photo('c.png', 1000))
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('未配置识别服务密钥'))
    expect(screen.queryByText('识别中…')).toBeNull()
  })

  it('shows only the latest pick: an older answer arriving later is dropped', async () => {
    const answers: ((r: ScanResult) => void)[] = []
    installFakeIpc({ extract_card: () => new Promise<ScanResult>((r) => answers.push(r)) })
    renderOverBridge(<CardScanner onApply={vi.fn()} />)
    codec.sizes['a.png'] = { width: 800, height: 500 }
    codec.sizes['b.png'] = { width: 800, height: 500 }
    pick(photo('a.png', 1000))
    await waitFor(() => expect(answers).toHaveLength(1))
    pick(photo('b.png', 1000))
    await waitFor(() => expect(answers).toHaveLength(2))
    expect(screen.getByText('识别中…')).toBeInTheDocument()
    await act(async () => answers[1](result({ fields: { name: '新的' } })))
    await act(async () => answers[0](result({ fields: { name: '旧的' } })))
    expect(screen.getByText('新的')).toBeInTheDocument()
    expect(screen.queryByText('旧的')).toBeNull()
    expect(screen.queryByText('识别中…')).toBeNull()
  })
})

describe('card scan in the contact forms', () => {
  it('fills the new-contact form with the scan, keeping the nickname', async () => {
    codec.sizes['c.png'] = { width: 800, height: 500 }
    renderApp('/contacts/new', { table: routes, handlers: { extract_card: result(), list_tags: [] } })
    const nickname = await screen.findByRole('textbox', { name: '昵称 *' })
    await userEvent.type(nickname, '老张')
    pick(photo('c.png', 1000))
    await userEvent.click(await screen.findByRole('button', { name: '应用到表单' }))
    expect(nickname).toHaveValue('老张')
    expect(screen.getByRole('textbox', { name: '姓名' })).toHaveValue('张三')
    expect(screen.getByRole('textbox', { name: '公司' })).toHaveValue('Acme')
    expect(screen.getByRole('textbox', { name: '电话' })).toHaveValue('138 0000 / 010-1234')
    expect(screen.getByRole('textbox', { name: '职位' })).toHaveValue('')
  })

  it('rescans onto a contact: only ticked fields reach the form, nothing is saved', async () => {
    codec.sizes['c.png'] = { width: 800, height: 500 }
    const { ipc } = renderApp('/contacts/c1/edit', {
      table: routes,
      handlers: {
        get_contact: contact('c1', { nickname: '老张', name: '张', company: '旧公司', phone: '1' }),
        extract_card: result(),
        list_tags: [],
      },
    })
    await userEvent.click(await screen.findByRole('button', { name: '📷 重新拍名片' }))
    const dialog = await screen.findByRole('dialog', { name: '重新拍名片' })
    expect(within(dialog).getByText('将覆盖「老张」的部分字段。仅勾选的字段会被更新。')).toBeInTheDocument()
    pick(photo('c.png', 1000))
    await userEvent.click(await within(dialog).findByRole('button', { name: '应用到表单' }))
    expect(within(dialog).getByText('已识别 4 个字段，勾选要覆盖的项目：')).toBeInTheDocument()
    await userEvent.click(within(dialog).getByRole('checkbox', { name: '公司' }))
    await userEvent.click(within(dialog).getByRole('checkbox', { name: '邮箱' }))
    await userEvent.click(within(dialog).getByRole('button', { name: '确认更新' }))
    await waitFor(() => expect(screen.queryByRole('dialog', { name: '重新拍名片' })).toBeNull())
    expect(screen.getByRole('textbox', { name: '姓名' })).toHaveValue('张三')
    expect(screen.getByRole('textbox', { name: '公司' })).toHaveValue('旧公司')
    expect(screen.getByRole('textbox', { name: '邮箱' })).toHaveValue('')
    expect(screen.getByRole('textbox', { name: '电话' })).toHaveValue('138 0000 / 010-1234')
    expect(ipc.callsOf('update_contact')).toEqual([])
  })
})

describe('RescanCardModal', () => {
  const zhang = contact('c1', { nickname: '老张', name: null, phone: '010-1' }) as never

  async function scanNameAndPhones(onConfirm: () => Promise<void>) {
    installFakeIpc({ extract_card: result({ fields: { name: '张三', phone: ['1', '2'] } }) })
    codec.sizes['c.png'] = { width: 800, height: 500 }
    const onClose = vi.fn()
    renderOverBridge(<RescanCardModal contact={zhang} onClose={onClose} onConfirm={onConfirm} />)
    pick(photo('c.png', 1000))
    await userEvent.click(await screen.findByRole('button', { name: '应用到表单' }))
    return onClose
  }

  it('offers the two filled fields checked, with current values, and needs one ticked', async () => {
    await scanNameAndPhones(async () => undefined)
    const boxes = screen.getAllByRole('checkbox')
    expect(boxes.map((b) => b.getAttribute('aria-label'))).toEqual(['姓名', '电话'])
    for (const b of boxes) expect(b).toBeChecked()
    expect(screen.getByText('（空）')).toBeInTheDocument()
    expect(screen.getByText('新值：1 / 2')).toBeInTheDocument()
    expect(screen.getByText(/当前：010-1/)).toBeInTheDocument()
    const confirm = screen.getByRole('button', { name: '确认更新' })
    for (const b of boxes) await userEvent.click(b)
    expect(confirm).toBeDisabled()
    await userEvent.click(screen.getByRole('button', { name: '重拍' }))
    expect(screen.getByRole('button', { name: '📷 扫名片' })).toBeInTheDocument()
  })

  it('shows a failed confirmation and lets the user try again', async () => {
    let calls = 0
    const onConfirm = vi.fn(async () => {
      calls++
      if (calls === 1) throw new Error('数据库忙')
    })
    const onClose = await scanNameAndPhones(onConfirm)
    await userEvent.click(screen.getByRole('button', { name: '确认更新' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('数据库忙')
    expect(onConfirm).toHaveBeenCalledWith({ picked: { name: true, phone: true }, scanned: expect.objectContaining({ name: '张三' }) })
    expect(screen.getByRole('button', { name: '确认更新' })).toBeEnabled()
    // The backdrop closes the dialog when not saving.
    await userEvent.click(screen.getByTestId('rescan-backdrop'))
    expect(onClose).toHaveBeenCalledTimes(1)
  })
})
