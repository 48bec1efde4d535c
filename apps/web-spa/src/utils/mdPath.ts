// Which file the Markdown file editor works on.  A file is only ever the
// user's own choice (the open and save dialogs, a file named on the command
// line or by a second launch, the recent files), handed to the editor in
// memory through the navigation's state: the editor's address is
// "/md-editor" alone and carries no path, so no link, "from" or typed
// address can name a file to read or write.

/** The editor's one address. */
export const MD_EDITOR_PATH = '/md-editor'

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

/** The file the editor reads and saves, and for a converted document its source (never written). */
export interface MdFileChoice {
  path: string
  external: string | null
}

/** What the editor works on for a file the user chose: the file itself, or the Markdown file beside a document. */
export function mdChoiceFor(source: string): MdFileChoice {
  if (MD_EXTS.includes(extensionOf(source))) return { path: source, external: null }
  return { path: siblingMdPath(source), external: source }
}

// The choices made in this page load, by number; the navigation state
// carries only the number.  Old entries go once there are many: going back
// that far shows the editor with no file.
const choices = new Map<number, MdFileChoice>()
const KEPT_CHOICES = 200
let opens = 0

/**
 * The navigation state that opens the editor on a file the user chose.
 * Each call is a new open: the editor reads the file again even when it
 * is the one already shown.
 */
export function mdOpenState(choice: MdFileChoice): { mdOpen: number } {
  opens += 1
  choices.set(opens, { path: choice.path, external: choice.external })
  for (const n of choices.keys()) {
    if (choices.size <= KEPT_CHOICES) break
    choices.delete(n)
  }
  return { mdOpen: opens }
}

/** The open a location's state carries (0 for none) and the file chosen there (null for none). */
export function mdOpenOf(state: unknown): { mark: number; choice: MdFileChoice | null } {
  const n = (state as { mdOpen?: unknown } | null)?.mdOpen
  if (typeof n !== 'number') return { mark: 0, choice: null }
  return { mark: n, choice: choices.get(n) ?? null }
}
