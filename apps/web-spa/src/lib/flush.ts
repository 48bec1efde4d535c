// Work the page must finish before the program quits (unsaved note text):
// pages register a flush, and the shell awaits window.__TANDREL_FLUSH__()
// (for at most two seconds) before it quits.

type Flush = () => Promise<unknown>

const flushes = new Set<Flush>()

declare global {
  interface Window {
    __TANDREL_FLUSH__?: () => Promise<void>
  }
}

export async function flushAll(): Promise<void> {
  await Promise.allSettled([...flushes].map((f) => f()))
}

if (typeof window !== 'undefined') window.__TANDREL_FLUSH__ = flushAll

/** Registers a flush; returns its removal. */
export function registerFlush(f: Flush): () => void {
  flushes.add(f)
  return () => {
    flushes.delete(f)
  }
}
