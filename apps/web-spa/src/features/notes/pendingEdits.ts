// Editors holding typed text that has not reached their page yet (a large
// document is handed out after a pause in typing).  Anything that reads the
// page's copy of the text to keep it (a save, a flush, a leave check) first
// calls flushPendingEdits(), which hands every such text over at once.

type Flusher = () => void

const flushers = new Set<Flusher>()

/** Registers an editor's flusher; returns its removal. */
export function registerPendingEdit(f: Flusher): () => void {
  flushers.add(f)
  return () => {
    flushers.delete(f)
  }
}

/** Hands every editor's pending text to its page, synchronously. */
export function flushPendingEdits(): void {
  for (const f of [...flushers]) f()
}
