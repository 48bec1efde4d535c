// What the page must finish, or ask about, before the program ends.
//
// - Flushes: work saved without asking (a note's text typed within its
//   autosave pause).  Pages register one; every end runs them first.
// - Unsaved input: text the user typed that is not stored yet: what only
//   the user can decide about (the Markdown file editor's edit, a form's
//   input), and a note's text until a save of it is confirmed stored (its
//   save may be on its way still, held up by a busy data file or a long
//   text).  Each registers itself while it may hold such input.
//
// The shell reaches the page through window.__TANDREL_QUIT__(step), each
// step awaited for a bounded time:
// - "check" (the tray's 退出, the application's quit action): runs the
//   flushes (waited for END_FLUSH_WAIT_MS at most) and answers {unsaved,
//   can_save}: how many hold unsaved input and whether each can save
//   itself.  With unsaved input the shell brings the window forward and
//   asks its own box "有未保存的修改，确定退出吗？" (保存 where saving is
//   possible / 不保存 / 取消).
// - "save" (保存 chosen): saves each in turn; true only when all are saved
//   (a refused or failed save keeps the program running, its text shown).
// - "end" (the signal to stop, a closed terminal, the end of the session:
//   nobody to ask): runs the flushes (waited for END_FLUSH_WAIT_MS at most)
//   and answers {copies}: a recovery copy of each unsaved input, which the
//   shell keeps itself (no command in flight can hold them up) and which is
//   offered when its file, form or panel is next opened (utils/recovery).
// window.__TANDREL_FLUSH__() runs the flushes alone.

type Flush = () => Promise<unknown>

/** A recovery copy as the end step hands it over. */
export interface KeptCopy {
  key: string
  text: string
  /** What the input was made over (a file's size and time as the editor read it). */
  base?: string
}

export interface UnsavedInput {
  /**
   * Whether it holds unsaved input at this moment (default: while it is
   * registered).  Read after the flushes: a save that ended meanwhile counts
   * at once, before its page draws again.
   */
  holds?: () => boolean
  /** Saves it without further input; true once saved.  Absent where only the user can save (a form). */
  save?: () => Promise<boolean>
  /** Its recovery copy as it stands, or null when nothing of it is to be kept (read at once: the end is bounded). */
  copy: () => KeptCopy | null
}

/** The end step's answer. */
export interface EndAnswer {
  copies: KeptCopy[]
}

/** How long the quit steps wait for the flushes before they answer (the shell waits 5 s in all). */
export const END_FLUSH_WAIT_MS = 1500

export interface QuitCheck {
  unsaved: number
  can_save: boolean
}

const flushes = new Set<Flush>()
const unsaved = new Set<UnsavedInput>()

declare global {
  interface Window {
    __TANDREL_FLUSH__?: () => Promise<void>
    __TANDREL_QUIT__?: (step: string) => Promise<QuitCheck | EndAnswer | boolean | null>
  }
}

export async function flushAll(): Promise<void> {
  await Promise.allSettled([...flushes].map((f) => f()))
}

/**
 * The flushes, waited for END_FLUSH_WAIT_MS at most: a command in flight (an
 * import) can hold a note's save up, and the shell's wait for the answer
 * is bounded.
 */
async function flushWithinBound(): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined
  await Promise.race([flushAll(), new Promise<void>((resolve) => (timer = setTimeout(resolve, END_FLUSH_WAIT_MS)))])
  clearTimeout(timer)
}

/** The unsaved inputs that hold something now. */
function holding(): UnsavedInput[] {
  return [...unsaved].filter((u) => {
    try {
      return u.holds?.() ?? true
    } catch {
      return true
    }
  })
}

/** The quit question's facts, after the flushes (bounded). */
export async function quitCheck(): Promise<QuitCheck> {
  await flushWithinBound()
  const held = holding()
  return { unsaved: held.length, can_save: held.every((u) => u.save !== undefined) }
}

/** 保存: each unsaved input saves, one after another; true when all did. */
export async function saveUnsaved(): Promise<boolean> {
  let all = true
  for (const u of holding()) {
    if (!u.save) {
      all = false
      continue
    }
    try {
      if (!(await u.save())) all = false
    } catch {
      all = false
    }
  }
  return all
}

/** An end nobody can be asked about: flushes (bounded), then a recovery copy of each unsaved input. */
export async function endKeepingUnsaved(): Promise<EndAnswer> {
  await flushWithinBound()
  const copies: KeptCopy[] = []
  for (const u of holding()) {
    try {
      const c = u.copy()
      if (c) copies.push(c)
    } catch {
      // One input that cannot tell its copy does not cost the others theirs.
    }
  }
  return { copies }
}

async function quitStep(step: string): Promise<QuitCheck | EndAnswer | boolean | null> {
  if (step === 'check') return quitCheck()
  if (step === 'save') return saveUnsaved()
  if (step === 'end') return endKeepingUnsaved()
  return null
}

if (typeof window !== 'undefined') {
  window.__TANDREL_FLUSH__ = flushAll
  window.__TANDREL_QUIT__ = quitStep
}

/** Registers a flush; returns its removal. */
export function registerFlush(f: Flush): () => void {
  flushes.add(f)
  return () => {
    flushes.delete(f)
  }
}

/** Registers unsaved input while it is held; returns its removal. */
export function registerUnsaved(u: UnsavedInput): () => void {
  unsaved.add(u)
  return () => {
    unsaved.delete(u)
  }
}
