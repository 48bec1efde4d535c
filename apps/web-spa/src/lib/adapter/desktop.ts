// DesktopAdapter: every operation of the TandrelAdapter contract as one named
// backend command with one JSON object of arguments, over the shell bridge.
//
// The user id is resolved once, when the object is made ("get_local_user",
// falling back to the installation id), and shared by every operation that
// sends it.  Command failures reject with the backend's text unchanged (a
// plain string); failures the adapter makes itself are Error objects.

import type { TandrelIpc } from '../../platform/bridge'
import { dataUrlPayload, readDataUrl } from '../../platform/fileRead'
import { recordingMime } from '../../utils/recording'
import { BACKEND_EVENTS } from './events'
import { quickLine } from './quickCapture'
import type * as T from '../../types'

type Args = Record<string, unknown>

export const API_KEYS_CLOUD_ONLY = 'api_keys are cloud-only — sign in via the cloud path'

/** A copy of obj without the members whose value is undefined (they are not sent). */
export function definedOnly<O extends object>(obj: O | undefined | null): Partial<O> {
  const out: Record<string, unknown> = {}
  if (!obj) return out as Partial<O>
  for (const [k, v] of Object.entries(obj)) if (v !== undefined) out[k] = v
  return out as Partial<O>
}

/** The page object of a paged list from the command's [items, has_more]. */
export function toPage<R extends { updated_at: string; id: string }>(raw: unknown): T.Page<R> {
  const [items, hasMore] = Array.isArray(raw) ? (raw as [R[], boolean]) : [[], false]
  const list = Array.isArray(items) ? items : []
  const last = list.length > 0 ? list[list.length - 1] : undefined
  return { items: list, cursor: last ? `${last.updated_at},${last.id}` : null, has_more: hasMore }
}

/** Standard Base64 of bytes, in chunks so large pictures do not overflow the call stack. */
export function bytesToBase64(bytes: Uint8Array | ArrayBuffer): string {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)
  let binary = ''
  const chunk = 0x8000
  for (let i = 0; i < view.length; i += chunk) {
    binary += String.fromCharCode(...view.subarray(i, i + chunk))
  }
  return btoa(binary)
}

export class DesktopAdapter implements T.TandrelAdapter {
  readonly baseUrl = 'files://localhost'
  readonly userIdReady: Promise<string>
  private readonly ipc: TandrelIpc

  constructor(ipc: TandrelIpc) {
    this.ipc = ipc
    this.userIdReady = this.resolveUserId()
    // Pages that never need the id must not see an unhandled rejection.
    this.userIdReady.catch(() => undefined)
  }

  private call<R>(cmd: string, args: Args = {}): Promise<R> {
    return this.ipc.invoke(cmd, args) as Promise<R>
  }

  private async resolveUserId(): Promise<string> {
    try {
      const user = (await this.call<T.LocalUser | null>('get_local_user')) ?? null
      if (user && typeof user.id === 'string' && user.id !== '') return user.id
    } catch {
      // fall through to the installation id
    }
    try {
      return String(await this.call<string>('get_install_id'))
    } catch (err) {
      throw new Error(
        `DesktopAdapter: failed to resolve user_id (no local user and get_install_id failed): ${failureText(err)}`,
      )
    }
  }

  /** "user_id" first, then the page's keys (a user_id the page gives wins). */
  private async withUserId(p?: object | null): Promise<Args> {
    const uid = await this.userIdReady
    return { user_id: uid, ...definedOnly(p) }
  }

  private async uidOnly(extra: Args = {}): Promise<Args> {
    const uid = await this.userIdReady
    return { user_id: uid, ...definedOnly(extra) }
  }

  getLocalUser = () => this.call<T.LocalUser>('get_local_user')
  getStartupInfo = () => this.call<T.StartupInfo>('get_startup_info')

  contacts: T.TandrelAdapter['contacts'] = {
    list: async (p) => {
      const uid = await this.userIdReady
      const params = { sort_by: 'last_interaction_at', limit: 20, cursor: null, user_id: uid, ...definedOnly(p) }
      return toPage<T.Contact>(await this.call('list_contacts', { p: params }))
    },
    listCounts: async (p) => {
      const uid = await this.userIdReady
      return this.call('contact_list_counts', { p: { user_id: uid, ...definedOnly(p) } })
    },
    keepInTouchDue: async (p) => this.call('keep_in_touch_due', await this.withUserId(p)),
    get: (id) => this.call('get_contact', { id }),
    create: (input) => this.call('create_contact', { input }),
    update: (input) => this.call('update_contact', { input }),
    delete: async (id) => {
      await this.call('delete_contact', { id })
    },
  }

  projects: T.TandrelAdapter['projects'] = {
    list: async (p) => this.call('list_projects', { params: await this.withUserId(p) }),
    page: async (p) => this.call('list_project_page', await this.withUserId(p)),
    listCounts: async (p) => this.call('project_list_counts', await this.withUserId({ ...p, cursor: undefined, limit: undefined })),
    get: (id) => this.call('get_project', { id }),
    create: (input) => this.call('create_project', { input }),
    update: (input) => this.call('update_project', { input }),
    delete: async (id) => {
      await this.call('delete_project', { id })
    },
    stages: (template) => this.call('list_project_stages', { template }),
    counts: async (project_id, coming_after) => this.call('project_counts', await this.uidOnly({ project_id, coming_after })),
  }

  events: T.TandrelAdapter['events'] = {
    list: async (p) => this.call('list_events', await this.withUserId(p)),
    get: (id) => this.call('get_event', { id }),
    create: (input) => this.call('create_event', { input }),
    update: (input) => this.call('update_event', { input }),
    delete: async (id) => {
      await this.call('delete_event', { id })
    },
    upcoming: async (_userId, limit) => this.call('get_upcoming_events', { ...(await this.uidOnly()), limit: limit ?? null }),
  }

  actions: T.TandrelAdapter['actions'] = {
    list: async (p) => this.call('list_actions', await this.withUserId(p)),
    due: async (p) => this.call('due_actions', await this.withUserId(p)),
    boardCounts: async (p) => this.call('action_board_counts', await this.withUserId(p)),
    get: (id) => this.call('get_action', { id }),
    create: (input) => this.call('create_action', { input }),
    update: (input) => this.call('update_action', { input }),
    delete: async (id) => {
      await this.call('delete_action', { id })
    },
  }

  eventParticipants: T.TandrelAdapter['eventParticipants'] = {
    list: async (event_id) => this.call('list_event_participants', await this.uidOnly({ event_id })),
    add: (eventId, contactId) => this.call('add_event_participant', { eventId, contactId, role: 'participant' }),
    remove: async (event_id, contact_id) => {
      await this.call('remove_event_participant', await this.uidOnly({ event_id, contact_id }))
    },
  }

  projectContacts: T.TandrelAdapter['projectContacts'] = {
    list: (project_id) => this.call('list_project_contacts', { project_id }),
    add: async (project_id, contact_id, role) => {
      await this.call('add_project_contact', { input: { project_id, contact_id, role: role ?? null } })
    },
    remove: async (project_id, contact_id) => {
      await this.call('remove_project_contact', { project_id, contact_id })
    },
  }

  interactions: T.TandrelAdapter['interactions'] = {
    list: async (p) => this.call('list_interactions', await this.withUserId(p)),
    get: (id) => this.call('get_interaction', { id }),
    create: (input) => this.call('create_interaction', { input }),
    update: (input) => this.call('update_interaction', { input }),
    delete: async (id) => {
      await this.call('delete_interaction', { id })
    },
  }

  reminders: T.TandrelAdapter['reminders'] = {
    list: async (p) => this.call('list_reminders', await this.withUserId(p)),
    create: (input) => this.call('create_reminder', { input }),
    update: (input) => this.call('update_reminder', { input }),
    delete: async (id) => {
      await this.call('delete_reminder', { id })
    },
    dismiss: async (id) => {
      await this.call('dismiss_reminder', { id })
    },
  }

  // The shell's desktop-notification facility.
  notifications: T.TandrelAdapter['notifications'] = {
    show: async ({ title, body, tag }) => {
      const options: Args = { title }
      if (body !== undefined) options.body = body
      if (tag !== undefined && tag !== '') options.tag = tag
      // Fire and forget: the page does not wait for the notification.
      this.call('plugin:notification|notify', { options }).catch(() => undefined)
      return tag !== undefined && tag !== '' ? tag : `tnotif-${Date.now()}`
    },
    requestPermission: async () => {
      const answer = await this.call<unknown>('plugin:notification|request_permission')
      return answer === 'granted' || answer === 'denied' ? answer : 'default'
    },
    permission: async () => ((await this.call<unknown>('plugin:notification|is_permission_granted')) === true ? 'granted' : 'default'),
  }

  tags: T.TandrelAdapter['tags'] = {
    list: async () => this.call('list_tags', await this.uidOnly()),
    create: (input) => this.call('create_tag', { input }),
    update: (input) => this.call('update_tag', { input }),
    delete: async (id) => {
      await this.call('delete_tag', { id })
    },
  }

  notes: T.TandrelAdapter['notes'] = {
    list: async (_userId, cursor, query) => {
      const input = await this.uidOnly({ cursor: cursor ?? null, ...(query ? { query } : {}) })
      return toPage<T.Note>(await this.call('list_notes', { input }))
    },
    listRows: async (_userId, cursor, query) => {
      const input = await this.uidOnly({ cursor: cursor ?? null, ...(query ? { query } : {}) })
      return toPage<T.NoteRow>(await this.call('list_note_rows', { input }))
    },
    goneCopies: async () => this.call('list_gone_note_copies', await this.uidOnly()),
    get: async (_userId, id) => this.call('get_note', { input: await this.uidOnly({ id }) }),
    create: async (_userId, input) => this.call('create_note', { input: await this.withUserId(input) }),
    // The id argument is not sent: input carries "id".
    update: async (_userId, _id, input) => this.call('update_note', { input: await this.withUserId(input) }),
    delete: async (_userId, id) => this.call('delete_note', { input: await this.uidOnly({ id }) }),
    listBacklinks: async (_userId, entity_type, entity_id) =>
      this.call('list_note_backlinks', { input: await this.uidOnly({ entity_type, entity_id }) }),
    listEntityLinks: async (_userId, note_id) => this.call('list_note_entities', { input: await this.uidOnly({ note_id }) }),
    count: async (_userId, query) => this.call('count_notes', { input: await this.uidOnly(query ? { query } : {}) }),
    linkCandidates: async (_userId, entity_type, query, limit) =>
      this.call('note_link_candidates', await this.uidOnly({ entity_type, query, limit })),
  }

  settings: T.TandrelAdapter['settings'] = {
    list: async () => this.call('list_settings', await this.uidOnly()),
    upsert: async (_userId, key, value) => this.call('upsert_setting', await this.uidOnly({ key, value })),
    delete: async (_userId, key) => {
      await this.call('delete_setting', await this.uidOnly({ key }))
    },
  }

  search: T.TandrelAdapter['search'] = {
    query: async (_userId, query, limit, options) =>
      this.call('search', {
        ...(await this.uidOnly()),
        query,
        limit: limit ?? null,
        include_archived: options?.include_archived ?? true,
      }),
    counts: async (_userId, query, options) =>
      this.call('search_counts', { ...(await this.uidOnly()), query, include_archived: options?.include_archived ?? true }),
  }

  graph: T.TandrelAdapter['graph'] = {
    get: async (entity_type, entity_id) => this.call('entity_graph', { input: await this.uidOnly({ entity_type, entity_id }) }),
  }

  archive: T.TandrelAdapter['archive'] = {
    summary: async () => this.call('archive_summary', await this.uidOnly()),
    counts: async () => this.call('archive_counts', await this.uidOnly()),
    list: async (_userId, entity, page) => this.call('list_archived', await this.uidOnly({ entity, ...definedOnly(page) })),
    unarchiveOne: async (_userId, entity, id) => {
      await this.call('unarchive_one', await this.uidOnly({ entity, id }))
    },
    bulkUnarchive: async (_userId, entity) => {
      const raw = await this.call<unknown>('bulk_unarchive', await this.uidOnly({ entity }))
      if (typeof raw === 'number') return { unarchived: raw }
      return raw as { unarchived: number }
    },
    sweep: async () => {
      const archived = await this.call<number>('archive_sweep', await this.uidOnly())
      return { archived: Number(archived) || 0 }
    },
  }

  cloud: T.TandrelAdapter['cloud'] = {
    status: () => this.call('cloud_status'),
    login: ({ server_url, email, password }) => this.call('cloud_login', { server_url, email, password }),
    logout: async () => {
      await this.call('cloud_logout')
    },
    syncNow: () => this.call('cloud_sync_now'),
    repairRepush: async () => {
      await this.call('cloud_sync_repair_repush')
    },
  }

  md: T.TandrelAdapter['md'] = {
    readFile: (path) => this.call('read_md_file', { path }),
    writeFile: (path, content, encoding, seen) =>
      this.call('write_md_file', {
        path,
        content,
        encoding: encoding ?? null,
        ...(seen ? { expected_size_bytes: seen.size_bytes, expected_mtime_unix_ms: seen.mtime_unix_ms } : {}),
      }),
    getFileInfo: (path) => this.call('md_get_file_info', { path }),
    openDialog: () => this.call('open_md_dialog'),
    saveDialog: (defaultName) => this.call('save_md_dialog', { default_name: defaultName ?? null }),
    convertExternalFile: (path) => this.call('convert_external_file', { path }),
    convertSupportedFormats: () => this.call('convert_supported_formats'),
    convertSiblingMdPath: (path) => this.call('convert_sibling_md_path', { path }),
    getRecentFiles: () => this.call('md_get_recent_files'),
    addRecentFile: (path) => this.call('md_add_recent_file', { path }),
    clearRecentFiles: async () => {
      await this.call('md_clear_recent_files')
    },
    checkImportStatus: (user_id, path) => this.call('md_check_import_status', { user_id, path }),
    importToLibrary: (input) => this.call('md_import_to_library', { input }),
    exportNoteAsMd: (user_id, note_id, path) => this.call('md_export_note_as_md', { user_id, note_id, path }),
    takePendingPath: async () => {
      const path = await this.call<unknown>('take_pending_md_path')
      return typeof path === 'string' && path !== '' ? path : null
    },
  }

  quick: T.TandrelAdapter['quick'] = {
    parse: async (user_id, text, contact_names) =>
      this.call('quick_parse', { user_id, text: quickLine(text), ...(contact_names === undefined ? {} : { contact_names }) }),
  }

  cards: T.TandrelAdapter['cards'] = {
    extract: async (image, dataUrl) =>
      this.call('extract_card', { image_base64: dataUrlPayload(dataUrl ?? (await readDataUrl(image))) }),
  }

  voice: T.TandrelAdapter['voice'] = {
    recognize: async (audio) => {
      let url: string
      try {
        url = await readDataUrl(audio, '读取录音失败')
      } catch {
        throw new Error('读取录音失败')
      }
      const text = await this.call<unknown>('recognize_voice', { audio_base64: dataUrlPayload(url), mime: recordingMime(audio.type) })
      return typeof text === 'string' ? text : String(text ?? '')
    },
  }

  recovery: T.TandrelAdapter['recovery'] = {
    find: (key) => this.call('find_recovery_copy', { key }),
    drop: async (key) => {
      await this.call('drop_recovery_copy', { key })
    },
    list: (prefix) => this.call('list_recovery_copies', { prefix }),
  }

  /** Runs a backup command while its progress events reach `onProgress`. */
  private async withImportProgress<R>(onProgress: (p: T.BackupImportProgress) => void, run: () => Promise<R>): Promise<R> {
    const unlisten = await this.ipc.listen(BACKEND_EVENTS.backupImportProgress, (msg) =>
      onProgress(msg?.payload as T.BackupImportProgress),
    )
    try {
      return await run()
    } finally {
      unlisten()
    }
  }

  backup: T.TandrelAdapter['backup'] = {
    save: (fileName, text) => this.call('save_backup_file', { default_name: fileName, content: text }),
    exportAll: (user_id) => this.call('export_backup', { user_id }),
    chooseFile: () => this.call('choose_backup_file'),
    openImportFile: (user_id, path, onProgress) =>
      this.withImportProgress(onProgress, () => this.call<T.OpenedBackupImport>('open_backup_file', { user_id, path })),
    runImport: (import_id, onProgress) =>
      this.withImportProgress(onProgress, () => this.call<T.BackupImportOutcome>('run_backup_import', { import_id })),
    closeImport: async (import_id) => {
      await this.call('close_backup_import', { import_id })
    },
    importNotice: (user_id) => this.call('backup_import_notice', { user_id }),
  }

  apiKeys: T.TandrelAdapter['apiKeys'] = {
    list: () => Promise.reject(new Error(API_KEYS_CLOUD_ONLY)),
    create: () => Promise.reject(new Error(API_KEYS_CLOUD_ONLY)),
    reveal: () => Promise.reject(new Error(API_KEYS_CLOUD_ONLY)),
    revoke: () => Promise.reject(new Error(API_KEYS_CLOUD_ONLY)),
  }

  media: T.TandrelAdapter['media'] = {
    upload: async (input) => {
      if (input.owner_type !== 'contact' || input.kind !== 'avatar') {
        throw new Error(`media kind '${input.kind}' / owner '${input.owner_type}' is not supported on desktop`)
      }
      const uid = await this.userIdReady
      const data_url = `data:${input.mime};base64,${bytesToBase64(input.bytes)}`
      const result = await this.call<{ media: T.MediaItem }>('upload_avatar', {
        user_id: uid,
        contact_id: input.owner_id,
        data_url,
      })
      return result.media
    },
    getBlobDataUrl: (id) => this.mediaDataUrl(id),
    url: (id) => this.mediaDataUrl(id),
    listByOwner: async (p) =>
      this.call('list_media_by_owner', await this.uidOnly({ kind: p.kind, owner_type: p.owner_type, owner_id: p.owner_id })),
    delete: async (id) => {
      await this.call('delete_media', { media_id: id })
    },
  }

  private async mediaDataUrl(id: string): Promise<string> {
    const url = await this.call<string | null>('get_media_data_url', { media_id: id })
    if (url === null || url === undefined) throw new Error(`media ${id} not found`)
    return url
  }
}

/** The text of a rejection: an error's message, else the rejected value itself. */
export function failureText(err: unknown): string {
  if (err instanceof Error) return err.message
  if (typeof err === 'string') return err
  if (err === null || err === undefined) return ''
  return String(err)
}
