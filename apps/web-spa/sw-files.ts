// The service worker's list of the page's files, written into the built
// "sw.js": every script and style file the build emitted, and a mark of the
// list in the cache's name, so a new build's worker installs and stores its
// own files.  Browser mode only; the desktop program never registers it.

import { createHash } from 'node:crypto'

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
