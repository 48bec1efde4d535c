// Places and zooms a chosen picture under a fixed circle and makes the
// 256 × 256 px avatar of what the circle shows.

import {
  useEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type TouchEvent as ReactTouchEvent,
} from 'react'
import {
  CIRCLE_CENTRE,
  CIRCLE_RADIUS,
  OUTPUT_SIZE,
  STAGE,
  ZOOM_MAX,
  ZOOM_MIN,
  distance,
  dragPan,
  drawnSize,
  midpoint,
  outputRects,
  pinchView,
  resetView,
  stepZoom,
  wheelZoom,
  zoomTo,
  type CropView,
  type PinchStart,
  type Point,
  type Size,
} from './avatarCrop'
import { decodeImage, drawSurface, encodeSurface, previewUrl, releasePreviewUrl, type DecodedImage } from './imageCodec'
import { useBackdropClose, useDialogFocus } from '../../hooks/useDialogFocus'
import './AvatarModals.css'

export const READ_FAILED = '图片读取失败，请换一张 JPG/PNG/WebP 试试'
export const ENCODE_FAILED = '图片处理失败，请换一张 JPG/PNG/WebP 图片重试'
export const OUTPUT_QUALITY = 0.85

export interface AvatarCropModalProps {
  file: File | Blob
  onCancel: () => void
  onConfirm: (picture: Blob) => void
}

/** The avatar as WebP, else PNG; null when the engine yields neither. */
async function encodeAvatar(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return (await encodeSurface(canvas, 'image/webp', OUTPUT_QUALITY)) ?? (await encodeSurface(canvas, 'image/png', OUTPUT_QUALITY))
}

interface DragStart {
  pointerId: number
  pointer: Point
  pan: Point
}

export function AvatarCropModal({ file, onCancel, onConfirm }: AvatarCropModalProps) {
  const [url, setUrl] = useState<string | null>(null)
  const [image, setImage] = useState<DecodedImage | null>(null)
  const [readFailed, setReadFailed] = useState(false)
  const [view, setView] = useState<CropView | null>(null)
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const stageRef = useRef<HTMLDivElement>(null)
  const drag = useRef<DragStart | null>(null)
  const pinch = useRef<PinchStart | null>(null)
  const natural: Size | null = image ? { width: image.width, height: image.height } : null

  // The file is shown through a temporary object address and decoded once
  // for its size and the output; both are released with the dialog.
  useEffect(() => {
    let active = true
    let decoded: DecodedImage | null = null
    const address = previewUrl(file)
    setUrl(address)
    setImage(null)
    setView(null)
    setReadFailed(false)
    decodeImage(file).then(
      (img) => {
        if (!active) return img.close()
        decoded = img
        setImage(img)
        setView(resetView({ width: img.width, height: img.height }))
      },
      () => active && setReadFailed(true),
    )
    return () => {
      active = false
      decoded?.close()
      releasePreviewUrl(address)
    }
  }, [file])

  // The wheel zooms the picture, never the page: a listener that may cancel.
  const ready = image !== null
  useEffect(() => {
    const stage = stageRef.current
    if (!stage || !image) return
    const size = { width: image.width, height: image.height }
    const onWheel = (e: WheelEvent) => {
      e.preventDefault()
      setView((v) => (v ? zoomTo(v, wheelZoom(v.zoom, e.deltaY), size) : v))
    }
    stage.addEventListener('wheel', onWheel, { passive: false })
    return () => stage.removeEventListener('wheel', onWheel)
  }, [ready, image])

  const stagePoint = (clientX: number, clientY: number): Point => {
    const r = stageRef.current?.getBoundingClientRect()
    return { x: clientX - (r?.left ?? 0), y: clientY - (r?.top ?? 0) }
  }

  const setZoom = (z: number) => {
    if (!natural) return
    setView((v) => (v ? zoomTo(v, z, natural) : v))
  }

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.pointerType === 'touch' || !view || busy) return
    // A drag moves the picture only: it starts no text selection, even
    // where it ends outside the stage.
    e.preventDefault()
    try {
      e.currentTarget.setPointerCapture(e.pointerId)
    } catch {
      // Capture is a convenience; the drag works without it inside the stage.
    }
    drag.current = { pointerId: e.pointerId, pointer: stagePoint(e.clientX, e.clientY), pan: view.pan }
  }
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current
    if (!d || d.pointerId !== e.pointerId || !natural) return
    const p = stagePoint(e.clientX, e.clientY)
    setView((v) => (v ? { zoom: v.zoom, pan: dragPan(d.pan, d.pointer, p, natural, v.zoom) } : v))
  }
  const endPointer = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId === e.pointerId) drag.current = null
  }

  const touchPoints = (e: ReactTouchEvent) => Array.from(e.touches).map((t) => stagePoint(t.clientX, t.clientY))
  const onTouchStart = (e: ReactTouchEvent<HTMLDivElement>) => {
    if (!view || busy) return
    const pts = touchPoints(e)
    if (pts.length === 1) {
      drag.current = { pointerId: -1, pointer: pts[0], pan: view.pan }
      pinch.current = null
    } else if (pts.length >= 2) {
      drag.current = null
      pinch.current = { distance: distance(pts[0], pts[1]), pan: view.pan, zoom: view.zoom }
    }
  }
  const onTouchMove = (e: ReactTouchEvent<HTMLDivElement>) => {
    if (!natural) return
    const pts = touchPoints(e)
    const p = pinch.current
    const d = drag.current
    if (p && pts.length >= 2) {
      setView(pinchView(p, distance(pts[0], pts[1]), midpoint(pts[0], pts[1]), natural))
    } else if (d && d.pointerId === -1 && pts.length === 1) {
      setView((v) => (v ? { zoom: v.zoom, pan: dragPan(d.pan, d.pointer, pts[0], natural, v.zoom) } : v))
    }
  }
  const onTouchEnd = () => {
    drag.current = null
    pinch.current = null
  }

  const save = async () => {
    if (!image || !view || busy) return
    setBusy(true)
    setError(null)
    try {
      const rects = outputRects({ width: image.width, height: image.height }, view)
      const canvas = drawSurface(OUTPUT_SIZE, OUTPUT_SIZE, (ctx) => {
        if (rects) ctx.drawImage(image.source, rects.sx, rects.sy, rects.sw, rects.sh, rects.dx, rects.dy, rects.dw, rects.dh)
      })
      if (!canvas) {
        console.error('avatar crop: no 2D drawing surface')
        return
      }
      const picture = await encodeAvatar(canvas)
      if (!picture) {
        setError(ENCODE_FAILED)
        return
      }
      onConfirm(picture)
    } catch (err) {
      console.error('avatar crop failed', err)
      setError(ENCODE_FAILED)
    } finally {
      setBusy(false)
    }
  }

  const dialog = useRef<HTMLDivElement>(null)
  useDialogFocus(dialog, busy ? undefined : onCancel)
  // A drag that leaves the stage and ends over the backdrop moves the picture only.
  const backdrop = useBackdropClose(onCancel)

  if (!image || !view || !natural || url === null) {
    return (
      <div className="modal-backdrop" {...backdrop} data-testid="avatar-crop-backdrop">
        <div ref={dialog} tabIndex={-1} className="modal avatar-crop avatar-crop--loading" role="dialog" aria-modal="true" aria-label="调整头像">
          {readFailed ? (
            <>
              <p className="avatar-crop__error" role="alert">
                {READ_FAILED}
              </p>
              <div className="avatar-crop__buttons">
                <button type="button" className="btn btn--secondary" onClick={onCancel}>
                  取消
                </button>
              </div>
            </>
          ) : (
            <p className="loading-line">正在加载图片…</p>
          )}
        </div>
      </div>
    )
  }

  const drawn = drawnSize(natural, view.zoom)
  const place = {
    width: drawn.width,
    height: drawn.height,
    transform: `translate(${view.pan.x}px, ${view.pan.y}px)`,
  }
  const circle = `radial-gradient(circle ${CIRCLE_RADIUS}px at ${CIRCLE_CENTRE}px ${CIRCLE_CENTRE}px, #000 ${CIRCLE_RADIUS - 0.5}px, transparent ${CIRCLE_RADIUS}px)`
  return (
    <div className="modal-backdrop" {...backdrop} data-testid="avatar-crop-backdrop">
      <div ref={dialog} tabIndex={-1} className="modal avatar-crop" role="dialog" aria-modal="true" aria-label="调整头像">
        <h2 className="avatar-crop__title">调整头像</h2>
        <p className="avatar-crop__hint">拖动图片调整位置，滚轮或双指捏合缩放。</p>
        <div
          ref={stageRef}
          className="avatar-crop__stage"
          data-testid="avatar-crop-stage"
          style={{ width: STAGE, height: STAGE }}
          onPointerDown={onPointerDown}
          onMouseDown={(e) => e.preventDefault()}
          onPointerMove={onPointerMove}
          onPointerUp={endPointer}
          onPointerCancel={endPointer}
          onTouchStart={onTouchStart}
          onTouchMove={onTouchMove}
          onTouchEnd={onTouchEnd}
          onTouchCancel={onTouchEnd}
        >
          <img className="avatar-crop__image avatar-crop__image--dim" src={url} alt="" draggable={false} style={place} />
          <div className="avatar-crop__lit" style={{ WebkitMaskImage: circle, maskImage: circle }}>
            <img className="avatar-crop__image" src={url} alt="" draggable={false} style={place} />
          </div>
          <div className="avatar-crop__ring" />
        </div>
        <div className="avatar-crop__zoom">
          <button type="button" className="btn btn--secondary btn--sm" aria-label="缩小" disabled={busy} onClick={() => setZoom(stepZoom(view.zoom, -1))}>
            −
          </button>
          <input
            type="range"
            aria-label="缩放"
            min={ZOOM_MIN}
            max={ZOOM_MAX}
            step={0.01}
            value={view.zoom}
            disabled={busy}
            onChange={(e) => setZoom(Number(e.target.value))}
          />
          <button type="button" className="btn btn--secondary btn--sm" aria-label="放大" disabled={busy} onClick={() => setZoom(stepZoom(view.zoom, 1))}>
            +
          </button>
          <button type="button" className="btn btn--ghost btn--sm" disabled={busy} onClick={() => setView(resetView(natural))}>
            重置
          </button>
        </div>
        {error !== null ? (
          <p className="avatar-crop__error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="avatar-crop__buttons">
          <button type="button" className="btn btn--secondary" disabled={busy} onClick={onCancel}>
            取消
          </button>
          <button type="button" className="btn btn--primary" disabled={busy} onClick={() => void save()}>
            {busy ? '处理中…' : '保存头像'}
          </button>
        </div>
      </div>
    </div>
  )
}

export default AvatarCropModal
