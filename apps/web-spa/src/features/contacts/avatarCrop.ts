// Geometry of the avatar crop dialog: the image lies under a fixed circle on
// a square stage; the pan is the position of the image's top-left corner on
// the stage, in stage pixels; at zoom z the image is drawn at z times its
// natural size.

export const STAGE = 460
export const CIRCLE_RADIUS = 150
export const CIRCLE_CENTRE = STAGE / 2
export const ZOOM_MIN = 1
export const ZOOM_MAX = 4
export const ZOOM_STEP = 0.1
export const WHEEL_FACTOR = 0.002
export const OUTPUT_SIZE = 256

export interface Point {
  x: number
  y: number
}

export interface Size {
  width: number
  height: number
}

export function clampZoom(z: number): number {
  if (!Number.isFinite(z)) return ZOOM_MIN
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z))
}

export function drawnSize(natural: Size, zoom: number): Size {
  return { width: natural.width * zoom, height: natural.height * zoom }
}

/** The pan that centres an image of the drawn size on the stage. */
export function centredPan(drawn: Size): Point {
  return { x: (STAGE - drawn.width) / 2, y: (STAGE - drawn.height) / 2 }
}

/** Limits one coordinate; when the lower limit exceeds the upper one the upper wins. */
export function clampAxis(value: number, drawn: number): number {
  const lower = Math.max(STAGE - drawn, CIRCLE_CENTRE + CIRCLE_RADIUS - drawn)
  const upper = Math.min(0, CIRCLE_CENTRE - CIRCLE_RADIUS)
  return Math.min(upper, Math.max(lower, value))
}

export function clampPan(pan: Point, drawn: Size): Point {
  return { x: clampAxis(pan.x, drawn.width), y: clampAxis(pan.y, drawn.height) }
}

export interface CropView {
  zoom: number
  pan: Point
}

/** Where a freshly loaded image (or "重置") puts it: zoom 1, centred and clamped. */
export function resetView(natural: Size): CropView {
  const drawn = drawnSize(natural, ZOOM_MIN)
  return { zoom: ZOOM_MIN, pan: clampPan(centredPan(drawn), drawn) }
}

/** A new zoom keeps the image's top-left corner where it was, apart from the clamp. */
export function zoomTo(view: CropView, zoom: number, natural: Size): CropView {
  const z = clampZoom(zoom)
  return { zoom: z, pan: clampPan(view.pan, drawnSize(natural, z)) }
}

export function wheelZoom(zoom: number, deltaY: number): number {
  return clampZoom(zoom * (1 - deltaY * WHEEL_FACTOR))
}

/** The zoom after "−" (-1) or "+" (+1), kept to two decimals against float drift. */
export function stepZoom(zoom: number, direction: 1 | -1): number {
  return clampZoom(Math.round((zoom + direction * ZOOM_STEP) * 100) / 100)
}

/** The pan while dragging: the pan at the press plus the pointer's travel, clamped. */
export function dragPan(startPan: Point, startPointer: Point, pointer: Point, natural: Size, zoom: number): Point {
  return clampPan(
    { x: startPan.x + pointer.x - startPointer.x, y: startPan.y + pointer.y - startPointer.y },
    drawnSize(natural, zoom),
  )
}

export interface PinchStart {
  distance: number
  pan: Point
  zoom: number
}

/**
 * Two fingers: the zoom follows the change of their distance and the image
 * point under their midpoint (stage coordinates) stays under it.
 */
export function pinchView(start: PinchStart, distance: number, mid: Point, natural: Size): CropView {
  if (!(start.distance > 0)) return { zoom: start.zoom, pan: start.pan }
  const zoom = clampZoom(start.zoom * (distance / start.distance))
  const pan = {
    x: mid.x - ((mid.x - start.pan.x) / start.zoom) * zoom,
    y: mid.y - ((mid.y - start.pan.y) / start.zoom) * zoom,
  }
  return { zoom, pan: clampPan(pan, drawnSize(natural, zoom)) }
}

/** Source rectangle in image pixels and where it lands on the output square. */
export interface OutputRects {
  sx: number
  sy: number
  sw: number
  sh: number
  dx: number
  dy: number
  dw: number
  dh: number
}

/**
 * What the saved picture holds: exactly the circle's square as drawn on the
 * stage, scaled to the output size.  Where that square shows no image the
 * output stays transparent, so the saved picture always matches the preview.
 * Null when the square holds no part of the image.
 */
export function outputRects(natural: Size, view: CropView, size = OUTPUT_SIZE): OutputRects | null {
  const side = (2 * CIRCLE_RADIUS) / view.zoom
  const left = (CIRCLE_CENTRE - CIRCLE_RADIUS - view.pan.x) / view.zoom
  const top = (CIRCLE_CENTRE - CIRCLE_RADIUS - view.pan.y) / view.zoom
  const sx = Math.max(0, left)
  const sy = Math.max(0, top)
  const ex = Math.min(natural.width, left + side)
  const ey = Math.min(natural.height, top + side)
  if (!(ex > sx && ey > sy)) return null
  const scale = size / side
  return {
    sx,
    sy,
    sw: ex - sx,
    sh: ey - sy,
    dx: (sx - left) * scale,
    dy: (sy - top) * scale,
    dw: (ex - sx) * scale,
    dh: (ey - sy) * scale,
  }
}

export function distance(a: Point, b: Point): number {
  return Math.hypot(a.x - b.x, a.y - b.y)
}

export function midpoint(a: Point, b: Point): Point {
  return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }
}
