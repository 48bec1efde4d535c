// The projects list's rules where no backend pages it (the browser's
// service): the same filters, order, pages and figures the desktop
// program's "list_project_page" and "project_list_counts" give.

import type { Project, ProjectListCounts, ProjectPage, ProjectPageParams } from '../types'
import { parseStoredTime } from './storedTime'

const PAGE_ROWS = 30
const MAX_PAGE_ROWS = 200

const completed = (p: Project) => typeof p.completed_at === 'string' && p.completed_at !== ''

/** Whether a project is kept by the list's filters: the search held in the title or the stage (any case), the template, the status. */
export function projectMatches(p: Project, f: Pick<ProjectPageParams, 'search' | 'template' | 'status'>): boolean {
  const q = (f.search ?? '').toLowerCase()
  if (q !== '' && !p.title.toLowerCase().includes(q) && !p.stage.toLowerCase().includes(q)) return false
  if (f.template && p.template !== f.template) return false
  if (f.status === 'active' && completed(p)) return false
  if (f.status === 'done' && !completed(p)) return false
  return true
}

const cursorOf = (p: Project) => `${p.updated_at},${p.id}`

/** Newest update first by the instant, whatever offset its time carries (one that names none after them), then by id. */
function byList(a: Project, b: Project): number {
  const ta = parseStoredTime(a.updated_at)
  const tb = parseStoredTime(b.updated_at)
  if (Number.isNaN(ta) !== Number.isNaN(tb)) return Number.isNaN(ta) ? 1 : -1
  if (!Number.isNaN(ta) && ta !== tb) return ta < tb ? 1 : -1
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0
}

/** One page of `rows` (the projects that are not archived) under the list's filters, after `p.cursor`. */
export function projectPage(rows: readonly Project[], p: ProjectPageParams): ProjectPage {
  const size = Math.min(Math.max(p.limit ?? PAGE_ROWS, 1), MAX_PAGE_ROWS)
  const kept = rows.filter((r) => projectMatches(r, p)).sort(byList)
  const after = p.cursor ? kept.findIndex((r) => byList(r, cursorRow(p.cursor as string)) > 0) : 0
  const start = after < 0 ? kept.length : after
  const items = kept.slice(start, start + size)
  return { items, cursor: items.length > 0 ? cursorOf(items[items.length - 1]) : null, has_more: start + size < kept.length }
}

/** The row a cursor "{updated_at},{id}" names, as far as the order reads it. */
function cursorRow(cursor: string): Project {
  const comma = cursor.lastIndexOf(',')
  return { updated_at: cursor.slice(0, comma), id: cursor.slice(comma + 1) } as Project
}

/** The list's figures over `rows` (the projects that are not archived), and how many the filters `p` keep. */
export function projectListCounts(rows: readonly Project[], p: ProjectPageParams): ProjectListCounts {
  const templates: Record<string, number> = {}
  let done = 0
  for (const p of rows) {
    templates[p.template] = (templates[p.template] ?? 0) + 1
    if (completed(p)) done++
  }
  return { all: rows.length, active: rows.length - done, done, templates, matching: rows.filter((r) => projectMatches(r, p)).length }
}
