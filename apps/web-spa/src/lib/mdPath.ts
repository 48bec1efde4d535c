// Addresses of the Markdown file editor for a file path.

/** Extensions the editor opens directly, without conversion. */
export const MD_EXTS = ['md', 'markdown']

/** The Markdown file next to a source document: same name, ".md" extension. */
export function siblingMdPath(source: string): string {
  const dot = source.lastIndexOf('.')
  const sep = Math.max(source.lastIndexOf('/'), source.lastIndexOf('\\'))
  return dot > sep ? `${source.slice(0, dot)}.md` : `${source}.md`
}

function extensionOf(path: string): string {
  const lower = path.toLowerCase()
  const dot = lower.lastIndexOf('.')
  return dot < 0 ? '' : lower.slice(dot + 1)
}

/** The page address that opens a file in the Markdown file editor. */
export function mdEditorUrl(source: string): string {
  if (MD_EXTS.includes(extensionOf(source))) return `/md-editor?path=${encodeURIComponent(source)}`
  return `/md-editor?path=${encodeURIComponent(siblingMdPath(source))}&external_path=${encodeURIComponent(source)}`
}

let opens = 0

/**
 * The navigation state of an explicit open of a file (a second launch, the
 * open dialog): the editor reads the file again even when its address is the
 * one already shown.
 */
export function mdOpenState(): { mdOpen: number } {
  opens += 1
  return { mdOpen: opens }
}

/** The explicit open a location's state carries, 0 for none. */
export function mdOpenMark(state: unknown): number {
  const n = (state as { mdOpen?: unknown } | null)?.mdOpen
  return typeof n === 'number' ? n : 0
}
