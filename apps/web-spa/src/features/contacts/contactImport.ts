// The contact import as the program's own task, not the page's: one import
// at a time, its progress kept while the user is on other pages and shown
// again on return, the contact lists read again when it ends (the contacts
// data module's import refreshes them) and its summary said whether or not
// the list is on screen.
//
// One run per adapter (the program has one; each test render its own).

import { useSyncExternalStore } from 'react'
import type { Contact, CreateContactInput, TandrelAdapter } from '../../types'
import { errorText } from '../../utils/errors'
import { importSummary } from './importSummary'
import type { ParsedContact } from './parseContacts'

/** Contacts created at once while importing. */
export const IMPORT_LANES = 5

export interface ImportProgress {
  done: number
  total: number
}

interface ImportRun {
  progress: ImportProgress | null
  /** Counts the imports that ended, so a list on screen knows to read again. */
  finished: number
  listeners: Set<() => void>
}

const runs = new WeakMap<object, ImportRun>()

function runOf(adapter: TandrelAdapter): ImportRun {
  let run = runs.get(adapter)
  if (!run) {
    run = { progress: null, finished: 0, listeners: new Set() }
    runs.set(adapter, run)
  }
  return run
}

function publish(run: ImportRun, change: Partial<Pick<ImportRun, 'progress' | 'finished'>>) {
  Object.assign(run, change)
  for (const l of run.listeners) l()
}

/** Whether an import is running now. */
export function isContactImportRunning(adapter: TandrelAdapter): boolean {
  return runOf(adapter).progress !== null
}

/** The running import's progress (null when none) and the count of imports ended. */
export function useContactImport(adapter: TandrelAdapter): { progress: ImportProgress | null; finished: number } {
  const run = runOf(adapter)
  const subscribe = (l: () => void) => {
    run.listeners.add(l)
    return () => run.listeners.delete(l)
  }
  const progress = useSyncExternalStore(subscribe, () => run.progress)
  const finished = useSyncExternalStore(subscribe, () => run.finished)
  return { progress, finished }
}

/** The contacts data module's import: creates the inputs `lanes` at a time, `onEach` after each, then refreshes the lists. */
export type ImportContacts = (
  inputs: readonly CreateContactInput[],
  lanes: number,
  onEach: () => void,
) => Promise<PromiseSettledResult<Contact>[]>

/**
 * Creates the contacts through `importContacts`, IMPORT_LANES at a time;
 * false without doing anything when an import is already running.  When it
 * ends the list on screen (if any) reads again and the summary is said.
 */
export async function runContactImport(
  adapter: TandrelAdapter,
  importContacts: ImportContacts,
  userId: string,
  records: readonly ParsedContact[],
): Promise<boolean> {
  const run = runOf(adapter)
  if (run.progress !== null) return false
  publish(run, { progress: { done: 0, total: records.length } })
  const inputs = records.map((r) => ({
    user_id: userId,
    nickname: r.nickname,
    name: r.name ?? null,
    company: r.company ?? null,
    title: r.title ?? null,
    address: r.address ?? null,
    email: r.email ?? null,
    phone: r.phone ?? null,
    wechat: r.wechat ?? null,
  }))
  let outcomes: PromiseSettledResult<Contact>[] = []
  try {
    outcomes = await importContacts(inputs, IMPORT_LANES, () => {
      const p = run.progress
      if (p) publish(run, { progress: { ...p, done: p.done + 1 } })
    })
  } finally {
    publish(run, { progress: null, finished: run.finished + 1 })
  }
  outcomes.forEach((o, i) => {
    if (o.status === 'rejected') console.error(`导入第 ${i + 1} 个联系人失败:`, errorText(o.reason))
  })
  window.alert(importSummary(outcomes))
  return true
}
