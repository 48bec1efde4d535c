import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AvatarCropModal, ENCODE_FAILED, READ_FAILED } from '../../../src/features/contacts/AvatarCropModal'
import { AvatarViewModal } from '../../../src/features/contacts/AvatarViewModal'
import { routes } from '../../../src/routes-config'
import { EMPTY_CROP } from '../../../src/features/contacts/ContactDetail'
import { contact, fail } from '../../support/fakeIpc'
import { renderApp } from '../../support/renderApp'

// jsdom has no canvas: the codec is replaced by fakes the tests steer.
const codec = vi.hoisted(() => ({
  size: { width: 1000, height: 600 } as { width: number; height: number } | null,
  drawn: [] as unknown[][],
  surfaces: 0,
  noSurface: false,
  encoded: {} as Record<string, Blob | null | Promise<Blob | null>>,
  encodeCalls: [] as string[],
  released: [] as string[],
  closed: 0,
}))

vi.mock('../../../src/features/contacts/imageCodec', () => ({
  decodeImage: async () => {
    if (!codec.size) throw new Error('image load failed')
    return { ...codec.size, source: 'SOURCE', close: () => codec.closed++ }
  },
  drawSurface: (w: number, h: number, paint: (ctx: unknown) => void) => {
    if (codec.noSurface) return null
    codec.surfaces++
    paint({ drawImage: (...a: unknown[]) => codec.drawn.push(a) })
    return { width: w, height: h }
  },
  encodeSurface: async (_c: unknown, type: string) => {
    codec.encodeCalls.push(type)
    return codec.encoded[type] ?? null
  },
  previewUrl: () => 'blob:preview',
  releasePreviewUrl: (u: string) => codec.released.push(u),
}))

// jsdom lacks PointerEvent: a mouse event carrying the pointer's id and type.
if (typeof window.PointerEvent === 'undefined') {
  class FakePointerEvent extends MouseEvent {
    pointerId: number
    pointerType: string
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init)
      this.pointerId = init.pointerId ?? 0
      this.pointerType = init.pointerType ?? 'mouse'
    }
  }
  ;(window as unknown as { PointerEvent: unknown }).PointerEvent = FakePointerEvent
}

beforeEach(() => {
  codec.size = { width: 1000, height: 600 }
  codec.drawn = []
  codec.surfaces = 0
  codec.noSurface = false
  codec.encoded = { 'image/webp': new Blob(['W'], { type: 'image/webp' }) }
  codec.encodeCalls = []
  codec.released = []
  codec.closed = 0
})
afterEach(() => vi.restoreAllMocks())

function openModal() {
  const onCancel = vi.fn()
  const onConfirm = vi.fn()
  const utils = render(<AvatarCropModal file={new Blob(['x'], { type: 'image/jpeg' })} onCancel={onCancel} onConfirm={onConfirm} />)
  return { onCancel, onConfirm, ...utils }
}

describe('AvatarCropModal', () => {
  it('reports an unreadable file and offers only cancelling', async () => {
    codec.size = null
    const { onCancel, unmount } = openModal()
    expect(await screen.findByRole('alert')).toHaveTextContent(READ_FAILED)
    expect(screen.queryByRole('button', { name: '保存头像' })).toBeNull()
    await userEvent.click(screen.getByTestId('avatar-crop-backdrop'))
    expect(onCancel).toHaveBeenCalledTimes(1)
    unmount()
    expect(codec.released).toEqual(['blob:preview'])
  })

  it('zooms by buttons, wheel and slider within 1..4, resets, and saves the circle as WebP', async () => {
    const { onConfirm, unmount } = openModal()
    const slider = await screen.findByRole('slider', { name: '缩放' })
    expect(slider).toHaveValue('1')
    await userEvent.click(screen.getByRole('button', { name: '缩小' }))
    expect(slider).toHaveValue('1')
    await userEvent.click(screen.getByRole('button', { name: '放大' }))
    expect(slider).toHaveValue('1.1')
    const stage = screen.getByTestId('avatar-crop-stage')
    const wheel = new WheelEvent('wheel', { deltaY: -5000, cancelable: true, bubbles: true })
    act(() => {
      stage.dispatchEvent(wheel)
    })
    expect(wheel.defaultPrevented).toBe(true)
    expect(slider).toHaveValue('4')
    fireEvent.change(slider, { target: { value: '2' } })
    expect(slider).toHaveValue('2')
    await userEvent.click(screen.getByRole('button', { name: '重置' }))
    expect(slider).toHaveValue('1')

    await userEvent.click(screen.getByRole('button', { name: '保存头像' }))
    await waitFor(() => expect(onConfirm).toHaveBeenCalledTimes(1))
    expect(onConfirm.mock.calls[0][0].type).toBe('image/webp')
    expect(codec.encodeCalls).toEqual(['image/webp'])
    // The centred 1000 × 600 image: the circle's square is (350, 150) to (650, 450).
    expect(codec.drawn).toEqual([['SOURCE', 350, 150, 300, 300, 0, 0, 256, 256]])
    unmount()
    expect(codec.closed).toBe(1)
  })

  it('drags with the mouse inside the clamp', async () => {
    openModal()
    const stage = await screen.findByTestId('avatar-crop-stage')
    stage.setPointerCapture = vi.fn()
    fireEvent.pointerDown(stage, { pointerId: 1, pointerType: 'mouse', clientX: 100, clientY: 100 })
    fireEvent.pointerMove(stage, { pointerId: 1, pointerType: 'mouse', clientX: 2000, clientY: 50 })
    fireEvent.pointerUp(stage, { pointerId: 1, pointerType: 'mouse' })
    // Moves after the release do nothing.
    fireEvent.pointerMove(stage, { pointerId: 1, pointerType: 'mouse', clientX: 0, clientY: 0 })
    expect(stage.setPointerCapture).toHaveBeenCalledWith(1)
    await userEvent.click(screen.getByRole('button', { name: '保存头像' }))
    // Pan (0, -120): the square starts at image (80, 200).
    await waitFor(() => expect(codec.drawn).toEqual([['SOURCE', 80, 200, 300, 300, 0, 0, 256, 256]]))
  })

  it('takes the focus when it opens, keeps it when the picture arrives, and a drag selects no text', async () => {
    const { onCancel } = openModal()
    const dialog = screen.getByRole('dialog', { name: '调整头像' })
    expect(dialog.contains(document.activeElement)).toBe(true)
    const stage = await screen.findByTestId('avatar-crop-stage')
    expect(screen.getByRole('dialog', { name: '调整头像' }).contains(document.activeElement)).toBe(true)
    stage.setPointerCapture = vi.fn()
    // A press on the stage starts no selection (its default is refused).
    expect(fireEvent.pointerDown(stage, { pointerId: 1, pointerType: 'mouse', clientX: 100, clientY: 100 })).toBe(false)
    expect(fireEvent.mouseDown(stage, { clientX: 100, clientY: 100 })).toBe(false)
    fireEvent.pointerUp(stage, { pointerId: 1, pointerType: 'mouse' })
    await userEvent.keyboard('{Escape}')
    expect(onCancel).toHaveBeenCalledTimes(1)
  })

  it('pinches with two fingers around their midpoint and drags with one', async () => {
    openModal()
    const stage = await screen.findByTestId('avatar-crop-stage')
    const slider = screen.getByRole('slider', { name: '缩放' })
    // Fingers 100 px apart around the stage centre, then 200 px apart: zoom 2.
    fireEvent.touchStart(stage, { touches: [{ clientX: 180, clientY: 230 }, { clientX: 280, clientY: 230 }] })
    fireEvent.touchMove(stage, { touches: [{ clientX: 130, clientY: 230 }, { clientX: 330, clientY: 230 }] })
    fireEvent.touchEnd(stage, { touches: [] })
    expect(slider).toHaveValue('2')
    // One finger then drags the zoomed image 100 px to the right.
    fireEvent.touchStart(stage, { touches: [{ clientX: 100, clientY: 100 }] })
    fireEvent.touchMove(stage, { touches: [{ clientX: 200, clientY: 100 }] })
    fireEvent.touchEnd(stage, { touches: [] })
    await userEvent.click(screen.getByRole('button', { name: '保存头像' }))
    // Pinch: pan (-770, -370) at zoom 2; the drag makes it (-670, -370): the
    // square starts at image ((80 + 670) / 2, (80 + 370) / 2).
    await waitFor(() => expect(codec.drawn).toEqual([['SOURCE', 375, 225, 150, 150, 0, 0, 256, 256]]))
  })

  it('falls back to PNG, then shows the failure and stays open', async () => {
    codec.encoded = { 'image/png': new Blob(['P'], { type: 'image/png' }) }
    const first = openModal()
    await userEvent.click(await screen.findByRole('button', { name: '保存头像' }))
    await waitFor(() => expect(first.onConfirm).toHaveBeenCalledTimes(1))
    expect(first.onConfirm.mock.calls[0][0].type).toBe('image/png')
    expect(codec.encodeCalls).toEqual(['image/webp', 'image/png'])
    first.unmount()

    codec.encoded = {}
    const second = openModal()
    await userEvent.click(await screen.findByRole('button', { name: '保存头像' }))
    expect(await screen.findByRole('alert')).toHaveTextContent(ENCODE_FAILED)
    expect(second.onConfirm).not.toHaveBeenCalled()
    expect(screen.getByRole('button', { name: '保存头像' })).toBeEnabled()
  })

  it('saves nothing when no drawing surface can be made', async () => {
    codec.noSurface = true
    const err = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const { onConfirm } = openModal()
    await userEvent.click(await screen.findByRole('button', { name: '保存头像' }))
    await waitFor(() => expect(err).toHaveBeenCalled())
    expect(onConfirm).not.toHaveBeenCalled()
    expect(screen.getByRole('dialog', { name: '调整头像' })).toBeInTheDocument()
  })

  it('is busy while encoding: both buttons disabled', async () => {
    let finish!: (b: Blob) => void
    codec.encoded = { 'image/webp': new Promise<Blob>((r) => (finish = r)) }
    const { onConfirm, onCancel } = openModal()
    await userEvent.click(await screen.findByRole('button', { name: '保存头像' }))
    const busy = await screen.findByRole('button', { name: '处理中…' })
    expect(busy).toBeDisabled()
    expect(screen.getByRole('button', { name: '取消' })).toBeDisabled()
    await userEvent.click(screen.getByRole('button', { name: '取消' }))
    expect(onCancel).not.toHaveBeenCalled()
    await act(async () => finish(new Blob(['W'], { type: 'image/webp' })))
    expect(onConfirm).toHaveBeenCalledTimes(1)
  })

  it('cancels from the backdrop but not from inside the dialog', async () => {
    const { onCancel } = openModal()
    // The loaded dialog (the loading one has no title).
    const title = await screen.findByText('调整头像', { selector: 'h2' })
    await userEvent.click(title)
    await userEvent.click(screen.getByTestId('avatar-crop-stage'))
    expect(onCancel).not.toHaveBeenCalled()
    await userEvent.click(screen.getByTestId('avatar-crop-backdrop'))
    expect(onCancel).toHaveBeenCalledTimes(1)
  })
})

const KEY = 'local-default/avatar/contact/c1/0b6e.png'

describe('avatar change on the contact page', () => {
  function openPage(handlers: Record<string, unknown> = {}) {
    return renderApp('/contacts/c1', {
      table: routes,
      handlers: {
        list_events: [],
        list_actions: [],
        list_interactions: [],
        list_note_backlinks: [],
        ...handlers,
      },
    })
  }

  async function chooseAndSave() {
    const input = await screen.findByTestId('avatar-file')
    expect(input).toHaveAttribute('accept', 'image/png,image/jpeg,image/webp,image/gif')
    fireEvent.change(input, { target: { files: [new File(['raw'], 'me.jpg', { type: 'image/jpeg' })] } })
    await screen.findByRole('dialog', { name: '调整头像' })
    await userEvent.click(await screen.findByRole('button', { name: '保存头像' }))
  }

  it('uploads the picture in its own type and shows "上传中…" until the new key arrives', async () => {
    // WebKitGTK answers PNG when asked for WebP: the type sent is the output's own.
    codec.encoded = { 'image/webp': new Blob([new Uint8Array([1, 2, 3])], { type: 'image/png' }) }
    let gets = 0
    let release!: () => void
    const reloaded = new Promise<void>((r) => (release = r))
    const { ipc } = openPage({
      get_contact: async () => {
        gets++
        if (gets === 1) return contact('c1', { nickname: '张三' })
        await reloaded
        return contact('c1', { nickname: '张三', avatar_storage_key: KEY })
      },
      upload_avatar: { media: { id: 'm1', storage_key: KEY } },
    })
    expect(await screen.findByRole('heading', { name: /张三/ })).toBeInTheDocument()
    // Without a picture the avatar opens nothing.
    expect(screen.queryByRole('button', { name: '查看大图' })).toBeNull()
    await chooseAndSave()
    expect(await screen.findByRole('button', { name: '上传中…' })).toBeDisabled()
    expect(screen.queryByRole('dialog', { name: '调整头像' })).toBeNull()
    await waitFor(() => expect(ipc.callsOf('upload_avatar')).toHaveLength(1))
    expect(ipc.callsOf('upload_avatar')[0]).toEqual({
      user_id: 'local-default',
      contact_id: 'c1',
      data_url: 'data:image/png;base64,AQID',
    })
    expect(screen.getByRole('button', { name: '上传中…' })).toBeDisabled()
    release()
    expect(await screen.findByRole('button', { name: '更换头像' })).toBeEnabled()
    const view = screen.getByRole('button', { name: '查看大图' })
    expect(within(view).getByRole('img')).toHaveAttribute('src', expect.stringMatching(/^files:\/\/localhost\/files\/local-default\/avatar\/contact\/c1\/0b6e\.png\?v=[0-9a-z]+$/))
    await userEvent.click(view)
    const dialog = await screen.findByRole('dialog', { name: '张三' })
    await userEvent.click(within(dialog).getByRole('img'))
    expect(screen.getByRole('dialog', { name: '张三' })).toBeInTheDocument()
    await userEvent.click(screen.getByTestId('avatar-view-backdrop'))
    expect(screen.queryByRole('dialog', { name: '张三' })).toBeNull()
  })

  it('refuses an empty picture without uploading', async () => {
    // The fake encoder hands back an empty picture as it is.
    codec.encoded = { 'image/webp': new Blob([], { type: 'image/webp' }) }
    const { ipc } = openPage({ get_contact: contact('c1', { nickname: '张三' }), upload_avatar: { media: {} } })
    await chooseAndSave()
    expect(await screen.findByRole('alert')).toHaveTextContent(EMPTY_CROP)
    expect(screen.getByRole('button', { name: '更换头像' })).toBeEnabled()
    expect(ipc.callsOf('upload_avatar')).toEqual([])
  })

  it('keeps the old picture and shows a failed upload until the next one starts', async () => {
    let failing = true
    const { ipc } = openPage({
      get_contact: contact('c1', { nickname: '张三', avatar_storage_key: 'old.png' }),
      upload_avatar: () => (failing ? fail('avatar too large (3000000 > 2097152)') : { media: {} }),
    })
    await chooseAndSave()
    expect(await screen.findByText('avatar too large (3000000 > 2097152)')).toBeInTheDocument()
    expect(within(screen.getByRole('button', { name: '查看大图' })).getByRole('img')).toHaveAttribute(
      'src',
      expect.stringContaining('/files/old.png?v='),
    )
    failing = false
    await chooseAndSave()
    await waitFor(() => expect(ipc.callsOf('upload_avatar')).toHaveLength(2))
    await waitFor(() => expect(screen.queryByText('avatar too large (3000000 > 2097152)')).toBeNull())
  })
})

describe('the avatar dialogs and the keyboard', () => {
  it('a drag from the picture that ends over the backdrop moves the picture and keeps the dialog', async () => {
    const { onCancel } = openModal()
    await screen.findByText('调整头像', { selector: 'h2' })
    const stage = screen.getByTestId('avatar-crop-stage')
    const backdrop = screen.getByTestId('avatar-crop-backdrop')
    // The browser sends the click of a press and release in different places
    // to their common ancestor: the backdrop.
    fireEvent.pointerDown(stage, { pointerId: 1, clientX: 100, clientY: 100 })
    fireEvent.pointerUp(backdrop, { pointerId: 1, clientX: 600, clientY: 100 })
    fireEvent.click(backdrop)
    expect(onCancel).not.toHaveBeenCalled()
    expect(screen.getByRole('dialog', { name: '调整头像' })).toBeInTheDocument()
  })

  it.each([
    ['the crop dialog', () => openModal().onCancel],
    [
      'the large view',
      () => {
        const onClose = vi.fn()
        render(<AvatarViewModal src="files://localhost/files/a.png" alt="老王的头像" onClose={onClose} />)
        return onClose
      },
    ],
  ])('%s closes on Escape', async (_name, open) => {
    const closed = open()
    await screen.findByRole('dialog')
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' })
    expect(closed).toHaveBeenCalledTimes(1)
  })

  it('the large view has a close button that holds the focus', async () => {
    const onClose = vi.fn()
    render(<AvatarViewModal src="files://localhost/files/a.png" alt="老王的头像" onClose={onClose} />)
    const close = screen.getByRole('button', { name: '关闭' })
    expect(close).toHaveFocus()
    await userEvent.click(close)
    expect(onClose).toHaveBeenCalledTimes(1)
  })
})
