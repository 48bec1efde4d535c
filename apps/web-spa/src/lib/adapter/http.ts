// HttpAdapter: the adapter of browser mode, where the page talks to the cloud
// service's REST interface instead of the desktop backend.  Each operation is
// one request; the stored bearer token goes with it, and a 401 answer ends the
// sign-in.  Every id placed into a path is URI-encoded, and so is each segment
// of a media file's storage key.

import { API_BASE } from '../../utils/config'
import { apiUrl, getAccessToken } from '../auth/storage'
import { signInRefused } from '../auth/signInRoutes'
import { readDataUrl } from '../../platform/fileRead'
import { dueSummary, SUGGEST_WITHIN_MS, suggestedContacts } from '../../utils/dueRules'
import { projectListCounts, projectPage } from '../../utils/projectList'
import { quickLine } from './quickCapture'
import type * as T from '../../types'

/** A failed request: the message names the request and the answer, `status` is its HTTP status. */
/** A whole note as a list row: the body's first 300 characters (whole characters, never half of one). */
function noteRowOf(n: T.Note): T.NoteRow {
  const chars = Array.from(n.body.slice(0, 600))
  return { id: n.id, title: n.title, excerpt: chars.slice(0, 300).join(''), excerpt_cut: chars.length > 300 || n.body.length > 600, created_at: n.created_at, updated_at: n.updated_at }
}

export class HttpError extends Error {
  readonly status: number
  constructor(message: string, status: number) {
    super(message)
    this.name = 'HttpError'
    this.status = status
  }
}

/** The query string of the given values; null and absent ones are left out. */
export function qs(params: object | undefined | null): string {
  if (!params) return ''
  const parts: string[] = []
  for (const [name, value] of Object.entries(params)) {
    if (value === null || value === undefined) continue
    parts.push(`${encodeURIComponent(name)}=${encodeURIComponent(String(value))}`)
  }
  return parts.length > 0 ? '?' + parts.join('&') : ''
}

const seg = encodeURIComponent

/** A storage key as a path: each segment encoded, the slashes kept. */
function storageKeyPath(key: string): string {
  return key.split('/').map(seg).join('/')
}

let lastStamp = 0
/** The "_t" value of a GET: the time in milliseconds, never the same twice in a page load. */
function cacheStamp(): number {
  lastStamp = Math.max(Date.now(), lastStamp + 1)
  return lastStamp
}

function withStamp(url: string): string {
  return `${url}${url.includes('?') ? '&' : '?'}_t=${cacheStamp()}`
}

function isNotFound(err: unknown): boolean {
  return err instanceof HttpError && err.status === 404
}

async function failure(prefix: string, res: Response, bodyUnreadable: string): Promise<HttpError> {
  if (res.status === 401) signInRefused()
  let text: string
  try {
    text = await res.text()
  } catch {
    return new HttpError(bodyUnreadable, res.status)
  }
  return new HttpError(`${prefix}${res.status} ${res.statusText} — ${text}`, res.status)
}

const CLOUD_DESKTOP_ONLY = 'cloud sync is desktop-only'
const MD_DESKTOP_ONLY = '.md 编辑器仅桌面版可用'
const CONVERT_DESKTOP_ONLY = '非 .md 文件转换仅桌面版可用'
const DESKTOP_ONLY = '仅桌面版可用'
const VOICE_DESKTOP_ONLY = '云端语音识别仅在桌面客户端中可用'
/** The card service refuses larger photos (the page refuses them before sending). */
export const CARD_TOO_LARGE = '图片过大，请压缩到 10MB 以下'
const NOTIFY_IN_PAGE = 'Use browser Notification API directly on web'
/** The service has no participant links; the event pages show this in their place. */
export const PARTICIPANTS_UNAVAILABLE = '浏览器模式尚未提供活动参与人'

const refuse = (text: string) => (): Promise<never> => Promise.reject(new Error(text))

export class HttpAdapter implements T.TandrelAdapter {
  readonly baseUrl: string
  constructor(baseUrl: string = API_BASE) {
    this.baseUrl = baseUrl
  }

  /**
   * One REST request.  A list wrapped as {items: [...]} is unwrapped unless
   * `whole` asks for the paged object itself; 204 gives no value.
   */
  async request<R>(method: string, path: string, body?: unknown, whole = false): Promise<R> {
    let url = apiUrl(path, this.baseUrl)
    if (method === 'GET' || method === 'HEAD') url = withStamp(url)
    const headers: Record<string, string> = { 'Content-Type': 'application/json' }
    const token = getAccessToken()
    if (token) headers.Authorization = `Bearer ${token}`
    const res = await fetch(url, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) })
    if (!res.ok) throw await failure(`${method} ${path}: `, res, `HTTP ${res.status} ${res.statusText}`)
    if (res.status === 204) return undefined as R
    const text = await res.text()
    if (text.trim() === '') return undefined as R
    let value: unknown
    try {
      value = JSON.parse(text)
    } catch {
      throw new HttpError(`${method} ${path}: ${res.status} ${res.statusText} — 无法解析的回复`, res.status)
    }
    if (!whole && value !== null && typeof value === 'object' && !Array.isArray(value)) {
      const items = (value as { items?: unknown }).items
      if (Array.isArray(items)) return items as R
    }
    return value as R
  }

  private get<R>(path: string, whole = false) {
    return this.request<R>('GET', path, undefined, whole)
  }
  private post<R>(path: string, body?: unknown) {
    return this.request<R>('POST', path, body)
  }
  private put<R>(path: string, body?: unknown) {
    return this.request<R>('PUT', path, body)
  }
  private async del(path: string): Promise<void> {
    await this.request<unknown>('DELETE', path)
  }

  /** get, create, update and delete of one record family under its base path. */
  private records<R, C, U extends { id: string }>(base: string) {
    return {
      get: (id: string) => this.get<R>(`${base}/${seg(id)}`),
      create: (input: C) => this.post<R>(base, input),
      update: (input: U) => this.put<R>(`${base}/${seg(input.id)}`, input),
      delete: (id: string) => this.del(`${base}/${seg(id)}`),
    }
  }

  /** The headers with the stored bearer token added, when there is one. */
  private authorized(headers: Record<string, string>): Record<string, string> {
    const token = getAccessToken()
    return token ? { ...headers, Authorization: `Bearer ${token}` } : headers
  }

  getLocalUser = async (): Promise<T.LocalUser> => {
    const r = ((await this.get<unknown>('/api/auth/me')) ?? {}) as Record<string, unknown>
    const id = typeof r.id === 'string' && r.id !== '' ? r.id : typeof r.user_id === 'string' ? r.user_id : ''
    return { id, name: null, email: typeof r.email === 'string' ? r.email : null }
  }

  getStartupInfo = () => this.get<T.StartupInfo>('/api/diagnostic/startup')

  contacts: T.TandrelAdapter['contacts'] = {
    list: (p) => this.get<T.ListContactsResult>('/api/contacts' + qs(p), true),
    listCounts: refuse(DESKTOP_ONLY),
    // The service answers no such query: the page looks at the 200 most recently contacted itself.
    keepInTouchDue: async (p) => {
      const page = await this.get<T.ListContactsResult>('/api/contacts' + qs({ sort_by: 'last_interaction_at', limit: 200 }), true)
      const due = suggestedContacts(page?.items ?? [], Date.parse(p.before) - SUGGEST_WITHIN_MS)
      return { items: due.slice(0, p.limit ?? 5), total: due.length }
    },
    ...this.records<T.Contact, T.CreateContactInput, T.UpdateContactInput>('/api/contacts'),
  }

  projects: T.TandrelAdapter['projects'] = {
    list: (p) => this.get<T.Project[]>('/api/projects' + qs(p)),
    // The service pages no projects: the page is cut from its list.
    page: async (p) => projectPage(await this.get<T.Project[]>('/api/projects' + qs({ archived: 'false', limit: -1 })), p),
    listCounts: async (p) => projectListCounts(await this.get<T.Project[]>('/api/projects' + qs({ archived: 'false', limit: -1 })), p),
    ...this.records<T.Project, T.CreateProjectInput, T.UpdateProjectInput>('/api/projects'),
    stages: (template) => this.get<string[]>('/api/projects/stages' + qs({ template })),
    counts: refuse(DESKTOP_ONLY),
  }

  events: T.TandrelAdapter['events'] = {
    list: (p) => this.get<T.Event[]>('/api/events' + qs(p)),
    ...this.records<T.Event, T.CreateEventInput, T.UpdateEventInput>('/api/events'),
    upcoming: (user_id, limit) => this.get<T.Event[]>('/api/events/upcoming' + qs({ user_id, limit })),
  }

  actions: T.TandrelAdapter['actions'] = {
    list: (p) => this.get<T.Action[]>('/api/actions' + qs(p)),
    // The service answers no such query: the page looks at the first 200 current actions itself.
    due: async (p) => {
      const rows = await this.get<T.Action[]>('/api/actions' + qs({ archived: 'false', limit: 200 }))
      return dueSummary(rows ?? [], Date.parse(p.before), Date.parse(p.now), p.limit ?? 5)
    },
    boardCounts: refuse(DESKTOP_ONLY),
    ...this.records<T.Action, T.CreateActionInput, T.UpdateActionInput>('/api/actions'),
  }

  eventParticipants: T.TandrelAdapter['eventParticipants'] = {
    list: refuse(PARTICIPANTS_UNAVAILABLE),
    add: refuse(PARTICIPANTS_UNAVAILABLE),
    remove: refuse(PARTICIPANTS_UNAVAILABLE),
  }

  projectContacts: T.TandrelAdapter['projectContacts'] = {
    list: (project_id) => this.get<T.ProjectContactWithContact[]>(`/api/projects/${seg(project_id)}/contacts`),
    add: async (project_id, contact_id, role) => {
      await this.post(`/api/projects/${seg(project_id)}/contacts`, { contact_id, role: role ?? null })
    },
    remove: (project_id, contact_id) => this.del(`/api/projects/${seg(project_id)}/contacts/${seg(contact_id)}`),
  }

  interactions: T.TandrelAdapter['interactions'] = {
    list: (p) => this.get<T.Interaction[]>('/api/interactions' + qs(p)),
    ...this.records<T.Interaction, T.CreateInteractionInput, T.UpdateInteractionInput>('/api/interactions'),
  }

  reminders: T.TandrelAdapter['reminders'] = {
    list: (p) => this.get<T.Reminder[]>('/api/reminders' + qs(p)),
    create: (input) => this.post<T.Reminder>('/api/reminders', input),
    update: (input) => this.put<T.Reminder>(`/api/reminders/${seg(input.id)}`, input),
    delete: (id) => this.del(`/api/reminders/${seg(id)}`),
    dismiss: async (id) => {
      await this.post(`/api/reminders/${seg(id)}/dismiss`)
    },
  }

  notifications: T.TandrelAdapter['notifications'] = {
    show: refuse(NOTIFY_IN_PAGE),
    requestPermission: async () => 'default',
    permission: async () => 'default',
  }

  tags: T.TandrelAdapter['tags'] = {
    list: (user_id) => this.get<T.Tag[]>('/api/tags' + qs({ user_id })),
    create: (input) => this.post<T.Tag>('/api/tags', input),
    update: (input) => this.put<T.Tag>(`/api/tags/${seg(input.id)}`, input),
    delete: (id) => this.del(`/api/tags/${seg(id)}`),
  }

  notes: T.TandrelAdapter['notes'] = {
    list: (_user_id, cursor, query) => this.get<T.ListNotesResult>('/api/notes' + qs({ cursor, q: query || undefined }), true),
    // The service answers whole notes: the rows are cut from them here.
    listRows: async (user_id, cursor, query) => {
      const page = await this.notes.list(user_id, cursor, query)
      return { ...page, items: page.items.map(noteRowOf) }
    },
    // A browser tab keeps no texts.
    goneCopies: async () => [],
    get: (_user_id, id) => this.get<T.Note>(`/api/notes/${seg(id)}`).catch(nullOnNotFound),
    create: (_user_id, input) => this.post<T.Note>('/api/notes', input),
    update: (_user_id, id, input) => this.put<T.Note>(`/api/notes/${seg(id)}`, input).catch(nullOnNotFound),
    delete: (_user_id, id) =>
      this.del(`/api/notes/${seg(id)}`).then(
        () => true,
        (err) => {
          if (isNotFound(err)) return false
          throw err
        },
      ),
    listBacklinks: (_user_id, entity_type, entity_id) => this.get<T.NoteBacklink[]>('/api/notes/backlinks' + qs({ entity_type, entity_id })),
    listEntityLinks: (_user_id, note_id) => this.get<T.NoteEntityLink[]>(`/api/notes/${seg(note_id)}/entities`),
    count: refuse(DESKTOP_ONLY),
    // The service's search, archived rows included; it tells no total beyond what it returns.
    linkCandidates: async (user_id, entity_type, query, limit) => {
      const found = await this.search.query(user_id, query, limit, { include_archived: true })
      const items = linkCandidatesOf(entity_type, found)
      return { items, total: items.length }
    },
  }

  settings: T.TandrelAdapter['settings'] = {
    list: (user_id) => this.get<T.Setting[]>('/api/settings' + qs({ user_id })),
    upsert: (user_id, key, value) => this.post<T.Setting>('/api/settings/upsert', { user_id, key, value }),
    delete: (user_id, key) => this.del('/api/settings' + qs({ user_id, key })),
  }

  backup: T.TandrelAdapter['backup'] = {
    // A browser saves through its own download: the file name stands for the path.
    save: async (fileName, text) => {
      const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }))
      try {
        const a = document.createElement('a')
        a.href = url
        a.download = fileName
        a.rel = 'noopener'
        document.body.appendChild(a)
        a.click()
        a.remove()
      } finally {
        // Let the download start before the address goes away.
        window.setTimeout(() => URL.revokeObjectURL(url), 0)
      }
      return fileName
    },
  }

  search: T.TandrelAdapter['search'] = {
    query: (user_id, query, limit, options) =>
      this.get<T.SearchResults>('/api/search' + qs({ user_id, q: query, limit, include_archived: options?.include_archived ?? true })),
  }

  graph: T.TandrelAdapter['graph'] = {
    get: (entity_type, entity_id) => this.get<T.EntityGraphResponse>(`/api/entities/${seg(entity_type)}/${seg(entity_id)}/graph`),
  }

  archive: T.TandrelAdapter['archive'] = {
    summary: (user_id) => this.get<T.ArchiveSummary>('/api/archive/summary' + qs({ user_id })),
    counts: (user_id) => this.get<T.ArchiveCounts>('/api/archive/counts' + qs({ user_id })),
    list: (user_id, entity, page) =>
      this.get<T.ArchivedItem[]>('/api/archive/list' + qs({ user_id, entity, limit: page?.limit ?? 500, offset: page?.offset })),
    unarchiveOne: async (user_id, entity, id) => {
      await this.post('/api/archive/unarchive-one', { user_id, entity, id })
    },
    bulkUnarchive: (user_id, entity) => this.post<{ unarchived: number }>('/api/archive/bulk-unarchive', { user_id, entity }),
    sweep: (user_id) => this.post<{ archived: number }>('/api/archive/sweep', { user_id }),
  }

  cloud: T.TandrelAdapter['cloud'] = {
    status: refuse(CLOUD_DESKTOP_ONLY),
    login: refuse(CLOUD_DESKTOP_ONLY),
    logout: refuse(CLOUD_DESKTOP_ONLY),
    syncNow: refuse(CLOUD_DESKTOP_ONLY),
    repairRepush: refuse(CLOUD_DESKTOP_ONLY),
  }

  md: T.TandrelAdapter['md'] = {
    readFile: refuse(MD_DESKTOP_ONLY),
    writeFile: refuse(MD_DESKTOP_ONLY),
    getFileInfo: refuse(MD_DESKTOP_ONLY),
    openDialog: refuse(MD_DESKTOP_ONLY),
    saveDialog: refuse(MD_DESKTOP_ONLY),
    checkImportStatus: refuse(MD_DESKTOP_ONLY),
    importToLibrary: refuse(MD_DESKTOP_ONLY),
    exportNoteAsMd: refuse(MD_DESKTOP_ONLY),
    convertExternalFile: refuse(CONVERT_DESKTOP_ONLY),
    convertSiblingMdPath: refuse(DESKTOP_ONLY),
    convertSupportedFormats: async () => [],
    getRecentFiles: async () => [],
    addRecentFile: async () => [],
    clearRecentFiles: async () => undefined,
    // A browser tab is opened by no command line.
    takePendingPath: async () => null,
  }

  quick: T.TandrelAdapter['quick'] = {
    parse: async (_userId, text, contact_names) => {
      const trimmed = quickLine(text)
      const res = await fetch(apiUrl('/api/quick/parse', this.baseUrl), {
        method: 'POST',
        headers: this.authorized({ 'Content-Type': 'application/json' }),
        body: JSON.stringify(contact_names === undefined ? { text: trimmed } : { text: trimmed, contact_names }),
      })
      if (!res.ok) {
        if (res.status === 401) signInRefused()
        let detail: string
        try {
          detail = await res.text()
        } catch {
          detail = `HTTP ${res.status}`
        }
        throw new Error(`POST /api/quick/parse: ${res.status} — ${detail}`)
      }
      return (await res.json()) as T.ParsedQuick
    },
  }

  cards: T.TandrelAdapter['cards'] = {
    // The photo goes as a multipart file; no Content-Type, the browser writes the boundary.
    extract: async (image, given) => {
      const dataUrl = given ?? (await readDataUrl(image))
      const m = /^data:([^;,]*);base64,(.*)$/s.exec(dataUrl)
      if (!m) throw new Error('invalid data URL')
      const bin = atob(m[2])
      const bytes = new Uint8Array(bin.length)
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i)
      const body = new FormData()
      body.append('file', new Blob([bytes], { type: m[1] }), 'card.png')
      const res = await fetch(apiUrl('/api/cards/extract', this.baseUrl), { method: 'POST', body, credentials: 'include', headers: this.authorized({}) })
      if (!res.ok) {
        const text = await res.text().catch(() => '')
        if (res.status === 413) throw new Error(CARD_TOO_LARGE)
        if (res.status === 408 || res.status === 504) throw new Error('OCR 处理超时，请上传更小的图片')
        throw new Error(`ocr failed: ${res.status} ${text}`)
      }
      return (await res.json()) as T.ScanResult
    },
  }

  voice: T.TandrelAdapter['voice'] = {
    recognize: refuse(VOICE_DESKTOP_ONLY),
  }

  // A browser tab has no end to outlive: nothing is kept.
  recovery: T.TandrelAdapter['recovery'] = {
    find: async () => null,
    drop: async () => undefined,
    list: async () => [],
  }

  apiKeys: T.TandrelAdapter['apiKeys'] = {
    list: (user_id) => this.get<T.ApiKeySummary[]>('/api/api_keys' + qs({ user_id })),
    create: (user_id, input) => this.post<T.ApiKeyRevealed>('/api/api_keys', { user_id, ...input }),
    reveal: (user_id, id) => this.get<T.ApiKeyRevealed>(`/api/api_keys/${seg(id)}/plaintext` + qs({ user_id })),
    revoke: (user_id, id) => this.del(`/api/api_keys/${seg(id)}` + qs({ user_id })),
  }

  media: T.TandrelAdapter['media'] = {
    upload: async (input) => {
      const form = new FormData()
      form.append('kind', input.kind)
      form.append('owner_type', input.owner_type)
      form.append('owner_id', input.owner_id)
      const bytes = input.bytes instanceof Uint8Array ? input.bytes : new Uint8Array(input.bytes)
      form.append('file', new Blob([bytes as BlobPart], { type: input.mime }), input.filename || 'upload')
      // No Content-Type: the browser writes the multipart boundary itself.
      const headers: Record<string, string> = {}
      const token = getAccessToken()
      if (token) headers.Authorization = `Bearer ${token}`
      const res = await fetch(apiUrl('/api/media', this.baseUrl), { method: 'POST', headers, body: form })
      if (!res.ok) throw await failure('POST /api/media: ', res, `POST /api/media: HTTP ${res.status} ${res.statusText}`)
      return (await res.json()) as T.MediaItem
    },
    getBlobDataUrl: (id) => this.mediaFileUrl(id),
    url: (id) => this.mediaFileUrl(id),
    listByOwner: (p) => this.get<T.MediaItem[]>('/api/media' + qs({ kind: p.kind, owner_type: p.owner_type, owner_id: p.owner_id })),
    delete: (id) => this.del(`/api/media/${seg(id)}`),
  }

  /** The address of a media item's file: the API base, "/files/" and its storage key. */
  private async mediaFileUrl(id: string): Promise<string> {
    const item = await this.get<T.MediaItem>(`/api/media/${seg(id)}`)
    const key = typeof item?.storage_key === 'string' ? item.storage_key : ''
    if (key === '') throw new Error(`GET /api/media/${seg(id)}: 回复中没有 storage_key`)
    return withStamp(apiUrl('/files/' + storageKeyPath(key), this.baseUrl))
  }
}

function nullOnNotFound(err: unknown): null {
  if (isNotFound(err)) return null
  throw err
}

/** A search answer's records of one link type, as the link picker offers them. */
function linkCandidatesOf(type: T.NoteEntityType, r: T.SearchResults): T.LinkCandidate[] {
  const archived = (x: object) => !!(x as { archived_at?: string | null }).archived_at
  switch (type) {
    case 'contact':
      return (r.contacts ?? []).map((c) => ({ id: c.id, label: c.nickname || c.name || '', at: null, detail: c.company ?? null, archived: archived(c) }))
    case 'project':
      return (r.projects ?? []).map((p) => ({ id: p.id, label: p.title, at: null, detail: p.stage ?? null, archived: archived(p) }))
    case 'event':
      return (r.events ?? []).map((e) => ({ id: e.id, label: e.title, at: e.start_at, detail: e.location ?? null, archived: archived(e) }))
    case 'action':
      return (r.actions ?? []).map((a) => ({ id: a.id, label: a.title, at: a.due_at ?? null, detail: a.status, archived: archived(a) }))
    case 'interaction':
      return (r.interactions ?? []).map((i) => ({ id: i.id, label: i.summary ?? '', at: i.occurred_at, detail: i.channel ?? i.contact_nickname ?? null, archived: false }))
  }
}
