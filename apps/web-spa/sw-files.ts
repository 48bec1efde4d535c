// The service worker's list of the page's files, written into the built
// "sw.js": every script and style file the build emitted, and a mark of the
// list in the cache's name, so a new build's worker installs and stores its
// own files.  Browser mode only; the desktop program never registers it.

import { createHash } from 'node:crypto'
import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import type { Plugin } from 'vite'

const FILES_PLACEHOLDER = 'const PAGE_FILES = []'
const NAME_PLACEHOLDER = "const CACHE_NAME = 'tandrel-v7'"

/** The addresses of the emitted scripts and styles, sorted. */
export function pageFiles(emitted: readonly string[]): string[] {
  return emitted
    .filter((name) => /\.(js|css)$/.test(name))
    .map((name) => '/' + name.replace(/^\/+/, ''))
    .sort()
}

/** The worker's source with the files and their mark written in; a source without the placeholders fails the build. */
export function fillWorkerFiles(source: string, files: readonly string[]): string {
  if (!source.includes(FILES_PLACEHOLDER) || !source.includes(NAME_PLACEHOLDER))
    throw new Error('sw.js: the PAGE_FILES or CACHE_NAME line is not where the build writes')
  const mark = createHash('sha256').update(files.join('\n')).digest('hex').slice(0, 12)
  return source
    .replace(FILES_PLACEHOLDER, `const PAGE_FILES = ${JSON.stringify(files)}`)
    .replace(NAME_PLACEHOLDER, `const CACHE_NAME = 'tandrel-v7-${mark}'`)
}

/** The listed addresses that name no file under `dir`. */
export function missingFiles(dir: string, files: readonly string[]): string[] {
  return files.filter((file) => !existsSync(join(dir, file)))
}

/**
 * The build step: once the files are on disk, the worker copied from
 * public/ learns the page's files of this build.  It lists what was written
 * (the bundle as it stands after every other step: a style-only chunk's empty
 * script half is dropped late, never written), and fails the build when a
 * listed file is not in the folder: one missing address makes the worker's
 * install fail, and the page would never work offline.
 */
export function workerFiles(): Plugin {
  return {
    name: 'tandrel-sw-files',
    apply: 'build',
    writeBundle(options, bundle) {
      const dir = options.dir ?? 'dist'
      const files = pageFiles(Object.keys(bundle))
      const missing = missingFiles(dir, files)
      if (missing.length) throw new Error(`sw.js: the build did not write ${missing.join(', ')}`)
      const file = join(dir, 'sw.js')
      writeFileSync(file, fillWorkerFiles(readFileSync(file, 'utf8'), files))
    },
  }
}
