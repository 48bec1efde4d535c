// Image decoding, drawing and encoding through the browser's canvas: the one
// place the page touches pixels, so tests replace this module (jsdom has no
// canvas).

export interface DecodedImage {
  width: number
  height: number
  source: CanvasImageSource
  /** Frees the decoded pixels. */
  close: () => void
}

function decodeWithElement(blob: Blob): Promise<DecodedImage> {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(blob)
    const img = new Image()
    img.onload = () => {
      const width = img.naturalWidth
      const height = img.naturalHeight
      if (!(width > 0 && height > 0)) {
        URL.revokeObjectURL(url)
        reject(new Error('image load failed'))
        return
      }
      resolve({ width, height, source: img, close: () => URL.revokeObjectURL(url) })
    }
    img.onerror = () => {
      URL.revokeObjectURL(url)
      reject(new Error('image load failed'))
    }
    img.src = url
  })
}

/** Decodes a picture file; fails with "image load failed" when it is not a readable image. */
export async function decodeImage(blob: Blob): Promise<DecodedImage> {
  if (typeof createImageBitmap === 'function') {
    try {
      const bitmap = await createImageBitmap(blob)
      if (bitmap.width > 0 && bitmap.height > 0)
        return { width: bitmap.width, height: bitmap.height, source: bitmap, close: () => bitmap.close() }
      bitmap.close()
    } catch {
      // Some engines decode only through an image element: try that.
    }
  }
  return decodeWithElement(blob)
}

/** A transparent canvas of the given size, painted by paint; null when no 2D surface can be made. */
export function drawSurface(
  width: number,
  height: number,
  paint: (ctx: CanvasRenderingContext2D) => void,
): HTMLCanvasElement | null {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  const ctx = canvas.getContext('2d')
  if (!ctx) return null
  ctx.imageSmoothingEnabled = true
  ctx.imageSmoothingQuality = 'high'
  paint(ctx)
  return canvas
}

/** The canvas encoded in the given type; null when the engine yields nothing. */
export function encodeSurface(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => resolve(blob && blob.size > 0 ? blob : null), type, quality)
    } catch {
      resolve(null)
    }
  })
}

/** A temporary address showing the file in an image element; release it when done. */
export function previewUrl(blob: Blob): string {
  return URL.createObjectURL(blob)
}

export function releasePreviewUrl(url: string): void {
  URL.revokeObjectURL(url)
}
