// The page's half of the command cases shared with the backend
// (tests/support/command-cases.json at the repository root): each adapter method,
// run against a recording bridge, sends exactly the case's command name and
// arguments; and every command name the page's sources send has a case.
// The backend's half sends the same arguments through its dispatcher.

import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { installFakeIpc, LOCAL_USER, type FakeIpc } from '../support/fakeIpc'

interface Case {
  caller: string
  call: unknown[]
  command: string
  args: Record<string, unknown>
  source?: string
}

interface CaseFile {
  user_id: string
  no_command: string[]
  cases: Case[]
}

const CASE_FILE = resolve(__dirname, '../../../../tests/support/command-cases.json')
const FILE = JSON.parse(readFileSync(CASE_FILE, 'utf8')) as CaseFile
const SRC = resolve(__dirname, '../../src')

type Fn = (...args: unknown[]) => unknown

/** The call's arguments: "<fn>" a function, "<blob>" a small recording. */
function callArgs(c: Case): unknown[] {
  return c.call.map((a) => {
    if (a === '<fn>') return () => undefined
    if (a === '<blob>') return new Blob([new Uint8Array([1, 2, 3])], { type: 'audio/mp4' })
    if (a && typeof a === 'object' && Array.isArray((a as { bytes?: unknown }).bytes))
      return { ...(a as object), bytes: new Uint8Array((a as { bytes: number[] }).bytes) }
    return a
  })
}

/** Every method of the adapter, as "group.method" or "method". */
function adapterMethods(adapter: DesktopAdapter): Map<string, Fn> {
  const out = new Map<string, Fn>()
  for (const [key, value] of Object.entries(adapter)) {
    if (typeof value === 'function') out.set(key, value as Fn)
    else if (value && typeof value === 'object' && key !== 'ipc' && !(value instanceof Promise))
      for (const [name, fn] of Object.entries(value)) if (typeof fn === 'function') out.set(`${key}.${name}`, fn as Fn)
  }
  return out
}

/** What differs between the sent arguments and the case's, key by key ("" when nothing). */
function disagreement(sent: Record<string, unknown>, want: Record<string, unknown>, path = ''): string {
  const lines: string[] = []
  for (const key of Object.keys(want))
    if (!(key in sent)) lines.push(`key "${path}${key}" is in the case but the page does not send it`)
  for (const key of Object.keys(sent)) {
    if (!(key in want)) {
      lines.push(`key "${path}${key}" is sent by the page but not in the case`)
      continue
    }
    const a = sent[key]
    const b = want[key]
    const bothObjects = a && b && typeof a === 'object' && typeof b === 'object' && !Array.isArray(a) && !Array.isArray(b)
    if (bothObjects) {
      const inner = disagreement(a as Record<string, unknown>, b as Record<string, unknown>, `${path}${key}.`)
      if (inner) lines.push(inner)
    } else if (JSON.stringify(a) !== JSON.stringify(b)) {
      lines.push(`key "${path}${key}": the page sends ${JSON.stringify(a)}, the case has ${JSON.stringify(b)}`)
    }
  }
  return lines.join('\n')
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name)
    if (statSync(full).isDirectory()) return sourceFiles(full)
    return /\.tsx?$/.test(name) ? [full] : []
  })
}

describe('the page sends each command as its case says', () => {
  it('the adapter resolves the local user the cases name', () => {
    expect(LOCAL_USER.id).toBe(FILE.user_id)
  })

  it.each(FILE.cases.map((c) => [c.caller, c] as const))('%s', async (_name, c) => {
    const ipc: FakeIpc = installFakeIpc({ get_local_user: LOCAL_USER })
    // Every other command answers null; a caller that then fails on the answer still sent its call.
    ipc.handlers = new Proxy(ipc.handlers, { get: (t, k: string) => t[k] ?? (() => null) })
    const adapter = new DesktopAdapter(ipc)
    await adapter.userIdReady
    ipc.calls.length = 0

    const fn = adapterMethods(adapter).get(c.caller)
    if (!fn) {
      // A caller inside a module: its source names the command with the case's arguments.
      expect(c.source, `case "${c.caller}": no adapter method of that name, and no source`).toBeTruthy()
      const text = readFileSync(join(SRC, c.source!), 'utf8')
      expect(text, `case "${c.caller}": ${c.source} does not send "${c.command}"`).toContain(`'${c.command}'`)
      return
    }
    await Promise.resolve(fn(...callArgs(c))).catch(() => undefined)

    expect(ipc.calls.length, `case "${c.caller}": sent ${JSON.stringify(ipc.calls.map((x) => x.cmd))}, want one "${c.command}"`).toBe(1)
    const [sent] = ipc.calls
    expect(sent.cmd, `case "${c.caller}": the page sends command "${sent.cmd}", the case says "${c.command}"`).toBe(c.command)
    const diff = disagreement(sent.args, c.args)
    expect(diff, `case "${c.caller}" (command "${c.command}"):\n${diff}`).toBe('')
  })

  it('every adapter method has a case or is named as sending none', () => {
    const adapter = new DesktopAdapter(installFakeIpc({ get_local_user: LOCAL_USER }))
    const covered = new Set([...FILE.cases.map((c) => c.caller), ...FILE.no_command])
    const missing = [...adapterMethods(adapter).keys()].filter((m) => !covered.has(m))
    expect(missing, `adapter methods without a case in ${CASE_FILE}`).toEqual([])
  })

  it('every command name the page sources send has a case', () => {
    const commands = new Set(FILE.cases.map((c) => c.command))
    const sent = new Set<string>()
    for (const file of sourceFiles(SRC))
      for (const m of readFileSync(file, 'utf8').matchAll(/(?:this\.call|\.invoke)(?:<[^>]*>)?\(\s*'([^']+)'/g)) sent.add(m[1])
    expect(sent.size).toBeGreaterThan(50)
    const missing = [...sent].filter((name) => !commands.has(name))
    expect(missing, `commands the page sends with no case in ${CASE_FILE}`).toEqual([])
  })
})
