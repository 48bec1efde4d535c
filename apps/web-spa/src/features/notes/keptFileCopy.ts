// A Markdown file's edits the program kept when it last ended without
// asking, got back also when the file itself cannot be opened again
// (deleted, renamed, grown past what the editor reads): written to a file
// the user chooses, or dropped.

import type { MdWriteResult, TandrelAdapter } from '../../types'
import { mdRecoveryKey } from '../../utils/recovery'

/** The text after a path's last slash or backslash. */
export const fileName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1)

export const COPY_GONE = '这份未保存的修改已经不在了。'
/** Asked before a kept copy is dropped. */
export const dropCopyQuestion = (path: string) => `丢弃「${fileName(path)}」未保存的修改？丢弃后无法找回。`

/**
 * Writes the edits kept for `path` to a file the user chooses (proposed
 * under the same name), then drops the copy: the file written and how it
 * was written, or null when the dialog was cancelled.
 */
export async function saveKeptCopyAs(adapter: TandrelAdapter, path: string): Promise<{ target: string; result: MdWriteResult } | null> {
  const key = mdRecoveryKey(path)
  const copy = await adapter.recovery.find(key)
  if (!copy) throw new Error(COPY_GONE)
  const target = await adapter.md.saveDialog(fileName(path))
  if (!target) return null
  const result = await adapter.md.writeFile(target, copy.text, null)
  await adapter.recovery.drop(key).catch(() => undefined)
  await adapter.md.addRecentFile(target).catch(() => undefined)
  return { target, result }
}
