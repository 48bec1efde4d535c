// Reading a picked file or recording in the page.

function read<T>(how: (r: FileReader) => void, take: (r: FileReader) => T, failure: string): Promise<T> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(take(reader))
    reader.onerror = () => reject(new Error(failure))
    how(reader)
  })
}

/** The bytes of a file or blob. */
export function readBytes(blob: Blob, failure = '读取文件失败'): Promise<Uint8Array> {
  return read(
    (r) => r.readAsArrayBuffer(blob),
    (r) => new Uint8Array(r.result as ArrayBuffer),
    failure,
  )
}

/** A file or blob as a "data:" address. */
export function readDataUrl(blob: Blob, failure = '读取文件失败'): Promise<string> {
  return read(
    (r) => r.readAsDataURL(blob),
    (r) => String(r.result ?? ''),
    failure,
  )
}

/** The Base64 after a data address's first ",". */
export function dataUrlPayload(url: string): string {
  const comma = url.indexOf(',')
  return comma >= 0 ? url.slice(comma + 1) : url
}
