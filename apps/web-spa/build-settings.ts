// Build-time settings shared with the backend build.
//
// The cloud service's default origin is the CMake cache value
// TANDREL_DEFAULT_SERVER_URL of the top-level CMakeLists.txt, so the page's
// own installation ping and the backend's requests go to the same place.
// The environment variable of the same name overrides it (tests and
// packagers point it at loopback or at another service).
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { dirname, resolve } from 'node:path'

const here = dirname(fileURLToPath(import.meta.url))

function cmakeDefault(name: string): string | undefined {
  try {
    const text = readFileSync(resolve(here, '../../CMakeLists.txt'), 'utf8')
    const m = new RegExp(`set\\(\\s*${name}\\s+"([^"]*)"`).exec(text)
    return m ? m[1] : undefined
  } catch {
    return undefined
  }
}

function trimSlashes(url: string): string {
  return url.trim().replace(/\/+$/, '')
}

export const defaultServerUrl = trimSlashes(
  process.env.TANDREL_DEFAULT_SERVER_URL || cmakeDefault('TANDREL_DEFAULT_SERVER_URL') || 'https://api.tandrel.app',
)

// An older default address that installations may still hold in local
// storage; it is rewritten to the current default on first read.
export const legacyServerUrl = trimSlashes(
  process.env.TANDREL_LEGACY_SERVER_URL || cmakeDefault('TANDREL_LEGACY_SERVER_URL') || 'https://sync.tandrel.app',
)

// Browser mode's REST base: where a page opened in a plain browser sends its
// requests.  Empty (the default) makes every request relative to the page's
// own origin, as when the cloud service serves the page itself.
export const apiBase = trimSlashes(process.env.TANDREL_API_BASE || cmakeDefault('TANDREL_API_BASE') || '')

/** The origin (scheme, host, port) of an address, for the content security policy. */
export function originOf(url: string): string {
  try {
    return new URL(url).origin
  } catch {
    return ''
  }
}
