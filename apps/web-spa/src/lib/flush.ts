// What the page must finish, or ask about, before the program ends.
//
// - Flushes: work saved without asking (a note's text typed within its
//   autosave pause).  Pages register one; every end runs them first.
// - Unsaved input: text the user typed that only the user can decide about
//   (the Markdown file editor's edit, a form's input).  Each registers
//   itself while it holds such input.
//
// The shell reaches the page through window.__TANDREL_QUIT__(step), each
// step awaited for a bounded time:
// - "check" (the tray's 退出, the application's quit action): runs the
//   flushes and answers {unsaved, can_save}: how many hold unsaved input and
//   whether each can save itself.  With unsaved input the shell brings the
//   window forward and asks its own box "有未保存的修改，确定退出吗？"
//   (保存 where saving is possible / 不保存 / 取消).
// - "save" (保存 chosen): saves each in turn; true only when all are saved
//   (a refused or failed save keeps the program running, its text shown).
// - "end" (the signal to stop, the end of the session: nobody to ask): runs
//   the flushes and keeps a recovery copy of each unsaved input, offered
//   when its file or form is next opened.
// window.__TANDREL_FLUSH__() runs the flushes alone.

type Flush = () => Promise<unknown>

export interface UnsavedInput {
  /** Saves it without further input; true once saved.  Absent where only the user can save (a form). */
  save?: () => Promise<boolean>
  /** Keeps a recovery copy of it. */
  keep: () => Promise<void>
}

export interface QuitCheck {
  unsaved: number
  can_save: boolean
}

const flushes = new Set<Flush>()
const unsaved = new Set<UnsavedInput>()

declare global {
  interface Window {
    __TANDREL_FLUSH__?: () => Promise<void>
    __TANDREL_QUIT__?: (step: string) => Promise<QuitCheck | boolean | null>
  }
}

export async function flushAll(): Promise<void> {
  await Promise.allSettled([...flushes].map((f) => f()))
}

/** The quit question's facts, after the flushes. */
export async function quitCheck(): Promise<QuitCheck> {
  await flushAll()
  const held = [...unsaved]
  return { unsaved: held.length, can_save: held.every((u) => u.save !== undefined) }
}

/** 保存: each unsaved input saves, one after another; true when all did. */
export async function saveUnsaved(): Promise<boolean> {
  let all = true
  for (const u of [...unsaved]) {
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

/** An end nobody can be asked about: flushes, then a recovery copy of each unsaved input. */
export async function endKeepingUnsaved(): Promise<void> {
  await flushAll()
  await Promise.allSettled([...unsaved].map((u) => u.keep()))
}

async function quitStep(step: string): Promise<QuitCheck | boolean | null> {
  if (step === 'check') return quitCheck()
  if (step === 'save') return saveUnsaved()
  if (step === 'end') {
    await endKeepingUnsaved()
    return true
  }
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

/** The recovery-copy key of a Markdown file being edited. */
export const mdRecoveryKey = (path: string) => `md:${path}`
/** The recovery-copy key of a form at an address. */
export const formRecoveryKey = (address: string) => `form:${address}`

/** "发现未保存的修改（2026/12/14 15:02），恢复吗？" with the copy's time in local time. */
export function recoveryQuestion(savedAt: string): string {
  const d = new Date(savedAt)
  const when = Number.isNaN(d.getTime())
    ? savedAt
    : `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`
  return `发现未保存的修改（${when}），恢复吗？`
}
