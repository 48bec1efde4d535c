// Records as they cross the command interface (the backend's JSON forms),
// the page's own types, and the TandrelAdapter contract every page uses.

export type Importance = 'low' | 'medium' | 'high' | string

export interface Tag {
  id: string
  user_id: string
  name: string
  color: string | null
  created_at: string
  deleted_at: string | null
}

export interface Contact {
  id: string
  user_id: string
  nickname: string
  name: string | null
  company: string | null
  title: string | null
  address: string | null
  email: string | null
  phone: string | null
  wechat: string | null
  importance: Importance
  last_interaction_at: string
  keep_in_touch_cadence_days: number | null
  created_at: string
  updated_at: string
  deleted_at: string | null
  tags: Tag[]
  avatar_storage_key: string | null
  avatar_mime: string | null
  avatar_width: number | null
  avatar_height: number | null
  avatar_alt_text: string | null
}

export interface Event {
  id: string
  user_id: string
  title: string
  type: string
  start_at: string
  end_at: string | null
  location: string | null
  contact_id: string | null
  project_id: string | null
  reminder_lead_minutes: number | null
  archived_at: string | null
  created_at: string
  updated_at: string
  deleted_at: string | null
  contact_nickname?: string
  project_title?: string
  /** One event's reads (get, create, update): its participants in order, named. */
  participants?: EventParticipant[]
}

/** A participant of an event as the backend names it. */
export interface EventParticipant {
  contact_id: string
  /** The nickname, else the full name; null when the contact has neither or is gone. */
  nickname: string | null
  deleted: boolean
}

export interface Interaction {
  id: string
  user_id: string
  contact_id: string | null
  action_id: string | null
  event_id: string | null
  occurred_at: string
  channel: string | null
  summary: string
  source: 'manual' | 'event' | 'action' | 'archive' | string
  source_ref?: string
  created_at: string
  deleted_at: string | null
  contact_nickname?: string
}

export type ReminderKind = 'time' | 'cadence'

export interface Reminder {
  id: string
  user_id: string
  contact_id: string | null
  event_id: string | null
  trigger_at: string
  kind: ReminderKind
  dispatched: boolean
  dismissed: boolean
  invitation_token: string | null
  created_at: string
  deleted_at: string | null
  contact_nickname?: string
}

export type ProjectTemplate = 'general' | 'sales' | 'product_dev'

export interface Project {
  id: string
  user_id: string
  title: string
  template: ProjectTemplate | string
  stage: string
  start_at: string | null
  due_at: string | null
  completed_at: string | null
  archived_at: string | null
  created_at: string
  updated_at: string
  deleted_at: string | null
}

export interface ProjectContact {
  user_id: string
  project_id: string
  contact_id: string
  role: string | null
  added_at: string
}

export interface ProjectContactWithContact {
  contact: Contact
  role: string | null
  added_at: string
}

export interface Action {
  id: string
  user_id: string
  title: string
  status: string
  priority: number
  category: string | null
  due_at: string | null
  contact_id: string | null
  project_id: string | null
  completed_at: string | null
  archived_at: string | null
  created_at: string
  updated_at: string
  deleted_at: string | null
  contact_nickname?: string
  project_title?: string
}

export interface Note {
  id: string
  user_id: string
  title: string
  body: string
  archived_at: string | null
  created_at: string
  updated_at: string
  deleted_at: string | null
  imported_from: string | null
  imported_at: string | null
}

/** A link between two records; event participants are links event → contact "participated". */
export interface EntityLink {
  id: string
  user_id: string
  from_type: string
  from_id: string
  to_type: string
  to_id: string
  relation_type: string
  role: string
  label?: string
  created_at?: string
}

export type NoteEntityType = 'contact' | 'project' | 'action' | 'event' | 'interaction'

export interface NoteEntityLink {
  entity_type: NoteEntityType
  entity_id: string
}

export interface NoteBacklink {
  note_id: string
  note_title: string
  snippet: string
  updated_at: string
}

export interface Setting {
  id: string
  user_id: string
  key: string
  value: string
  updated_at: string
}

export interface SearchResults {
  contacts: Contact[]
  interactions: Interaction[]
  events: Event[]
  actions: Action[]
  projects: Project[]
  notes: Note[]
}

/** How many rows of each kind match a search, whatever its limit. */
export type SearchCounts = Record<keyof SearchResults, number>

export interface LocalUser {
  id: string
  name: string | null
  email: string | null
}

export interface StartupInfo {
  server_ready: boolean
  error: string | null
  /** Why the data file did not open: "damaged", "read_only", "locked", "disk_full", "cannot_open". */
  problem?: string | null
  /** The data file's path. */
  path?: string | null
}

export interface CloudStatus {
  linked: boolean
  server_url: string | null
  user_email: string | null
  last_pulled_revision: number
  last_pushed_revision: number
}

export interface SyncConflict {
  kind: string
  row_id: string
  reason: string
  /** On the one entry that stands for the conflicts the backend did not list: how many. */
  unlisted?: number
}

export interface CloudSyncResult {
  pushed: number
  pulled: number
  conflicts: number
  conflict_details: SyncConflict[]
}

export interface CloudLoginInput {
  server_url: string
  email: string
  password: string
}

export type EntityGraphNodeType = 'contact' | 'project' | 'event' | 'action' | 'note' | 'interaction' | 'tag'

export interface EntityGraphNode {
  id: string
  entity_type: EntityGraphNodeType
  label: string
  subtitle?: string
  is_center: boolean
}

export interface EntityGraphEdge {
  from_type: EntityGraphNodeType
  from_id: string
  to_type: EntityGraphNodeType
  to_id: string
  relation: string
  label?: string
}

export interface EntityGraphResponse {
  center_type: EntityGraphNodeType
  center_id: string
  depth: number
  nodes: EntityGraphNode[]
  edges: EntityGraphEdge[]
}

export interface MediaItem {
  id: string
  user_id: string
  kind: string
  owner_type: string
  owner_id: string
  mime: string
  size_bytes: number
  storage_key: string
  width?: number
  height?: number
  sha256?: string
  filename?: string
  alt_text?: string
  created_at?: string
  updated_at?: string
}

export interface UploadMediaInput {
  kind: string
  owner_type: string
  owner_id: string
  bytes: Uint8Array | ArrayBuffer
  mime: string
  filename?: string
}

export interface ListMediaParams {
  kind: string
  owner_type: string
  owner_id: string
}

export type MdEncoding = 'utf-8' | 'utf-8-bom' | 'gbk' | 'gb18030' | 'unknown' | string

export interface MdReadResult {
  content: string
  encoding: MdEncoding
  size_bytes: number
  mtime_unix_ms: number
  bom_detected: boolean
  had_replacement_chars: boolean
}

/** Unsaved text kept by the program at an end it could not ask about. */
export interface RecoveryCopy {
  key: string
  /** UTC "%Y-%m-%dT%H:%M:%S.mmmZ" */
  saved_at: string
  text: string
  /** What the input was made over (a file's size and time as the editor read it), when the page gave it. */
  base?: string | null
}

/** The file as the editor read or last saved it: a save over a file changed since is refused. */

export interface MdSeenFile {
  size_bytes: number
  mtime_unix_ms: number
}

export interface MdWriteResult {
  mtime_unix_ms: number
  size_bytes: number
  /** Characters a "gbk" save wrote as "&#…;" references; absent when none. */
  outside_gbk?: number
}

export interface MdRecentFile {
  path: string
  last_opened_at: number
}

// Import and conversion records are passed through as the backend gives them.
export type MdImportInput = Record<string, unknown>
export type MdImportResult = Record<string, unknown>
export type MdImportStatus = Record<string, unknown>
export type ConvertResult = Record<string, unknown>

export interface ConvertFormatInfo {
  extension: string
  label: string
  via_converter: boolean
}

export interface ParsedQuick {
  kind: 'event' | 'action' | 'interaction' | 'note'
  kind_score: number
  due: string | null
  /** The end of a range of time in the line ("下午2点到4点"); absent without one. */
  end?: string
  contact_id: string | null
  contact_match_score: number
  summary: string
  raw: string
  confidence: number
}

export interface ArchiveSummary {
  action_count: number
  event_count: number
  project_count: number
  action_30d: number
  event_30d: number
  project_30d: number
}

export interface ArchiveCounts {
  action: number
  event: number
  project: number
}

export interface ArchivedItem {
  id: string
  title: string
  archived_at: string
}

export type ArchiveEntity = 'action' | 'event' | 'project'

/** One page of an archived list: newest archived first. */
export interface ArchivePage {
  limit?: number
  offset?: number
}

/** Today's due actions: the first ones by priority, and the true counts. */
export interface DueActions {
  items: Action[]
  total: number
  overdue: number
}

export interface DueActionsParams {
  /** An instant: only actions due before it (the end of the day after tomorrow). */
  before: string
  now: string
  limit?: number
}

/** The four groups of the actions board. */
export type ActionGroup = 'inbox' | 'open' | 'waiting' | 'done'

export interface ActionBoardCountsParams {
  now: string
  /** Today's local midnight, as an instant. */
  day_start: string
  priority?: number | null
  search?: string | null
}

/** The board's figures over every current action: group sizes and overdue counts follow the filters, priorities do not. */
export interface ActionBoardCounts {
  groups: Record<ActionGroup, { count: number; overdue: number }>
  overdue: number
  done_today: number
  all: number
  priorities: Record<'0' | '1' | '2' | '3', number>
}

/** The contacts list's true figures under its filters. */
export interface ContactListCounts {
  total: number
  importance: { all: number; high: number; medium: number; low: number }
  /** untagged: of all, the contacts without a tag. */
  tags: { all: number; untagged: number; counts: { tag_id: string; count: number }[] }
}

export interface KeepInTouchDue {
  items: Contact[]
  total: number
}

export interface ProjectCounts {
  actions: { total: number; inbox: number; open: number; waiting: number; done: number }
  events: { total: number; coming: number }
}

/** An API key of a cloud account as the key list shows it (never the key itself). */
export interface ApiKeySummary {
  id: string
  name: string
  /** The key's first characters, shown so the user can tell keys apart. */
  prefix: string
  /** The key's last four characters. */
  last4: string
  created_at: string
  last_used_at: string | null
}

/** A key with its plain text, as creating or revealing one returns it. */
export interface ApiKeyRevealed {
  id?: string
  name: string
  prefix: string
  last4: string
  created_at: string
  /** The whole key in plain text. */
  key: string
}

export interface CreateApiKeyInput {
  name: string
}

// ---- command inputs -------------------------------------------------------

export interface ListContactsParams {
  user_id?: string
  tag_id?: string | null
  search?: string | null
  importance?: string | null
  sort_by?: 'last_interaction_at' | 'nickname' | 'created_at' | 'updated_at' | string
  limit?: number
  cursor?: string | null
}

export interface CreateContactInput {
  user_id: string
  nickname: string
  name?: string | null
  company?: string | null
  title?: string | null
  address?: string | null
  email?: string | null
  phone?: string | null
  wechat?: string | null
  importance?: string | null
  tag_ids?: string[] | null
  keep_in_touch_cadence_days?: number | null
}

export type UpdateContactInput = { id: string } & Partial<Omit<CreateContactInput, 'user_id'>>

export interface ListProjectsParams {
  user_id?: string
  template?: string
  stage?: string
  archived?: string
  limit?: number
  /** "false": only the projects not completed. */
  completed?: string
}

export interface CreateProjectInput {
  user_id: string
  title: string
  template: string
  start_at?: string | null
  due_at?: string | null
  /** The start stage; absent or null: the template's first stage. */
  stage?: string | null
}

export interface UpdateProjectInput {
  id: string
  title?: string | null
  stage?: string | null
  start_at?: string | null
  due_at?: string | null
  completed_at?: string | null
  archived_at?: string | null
}

export interface ListEventsParams {
  user_id?: string
  contact_id?: string
  project_id?: string
  start_after?: string
  start_before?: string
  /** Keeps events whose end (or start, without an end) is not before this. */
  ends_after?: string
  archived?: string
  limit?: number
  /** "newest": the latest start first (a history); otherwise the earliest first. */
  order?: 'newest'
}

export interface CreateEventInput {
  user_id: string
  title: string
  type: string
  start_at: string
  end_at?: string | null
  location?: string | null
  contact_id?: string | null
  project_id?: string | null
  reminder_lead_minutes?: number | null
  /** The chosen participants in order; the backend keeps only contact_id, the page links them itself. */
  participant_contact_ids?: string[] | null
}

export type UpdateEventInput = { id: string; archived_at?: string | null } & Partial<Omit<CreateEventInput, 'user_id'>>

export interface ListActionsParams {
  user_id?: string
  status?: string
  contact_id?: string
  project_id?: string
  archived?: string
  limit?: number
  /** One group of the board ("cancelled" and "dropped" are done, any other status inbox). */
  group?: ActionGroup
  priority?: number | null
  /** Title, category or contact nickname contains it (ASCII letters without case). */
  search?: string | null
  /** "board": higher priority first, then the earlier due time, a due time before none. */
  order?: 'board'
  offset?: number
}

export interface CreateActionInput {
  user_id: string
  title: string
  status?: string | null
  priority?: number | null
  category?: string | null
  due_at?: string | null
  contact_id?: string | null
  project_id?: string | null
}

export type UpdateActionInput = {
  id: string
  completed_at?: string | null
  archived_at?: string | null
} & Partial<Omit<CreateActionInput, 'user_id'>>

export interface ListInteractionsParams {
  user_id?: string
  contact_id?: string
  action_id?: string
  event_id?: string
  limit?: number
}

export interface CreateInteractionInput {
  user_id: string
  occurred_at: string
  summary: string
  contact_id?: string | null
  action_id?: string | null
  event_id?: string | null
  channel?: string | null
}

export type UpdateInteractionInput = { id: string } & Partial<Omit<CreateInteractionInput, 'user_id'>>

export interface ListRemindersParams {
  user_id?: string
  contact_id?: string
  event_id?: string
  include_dismissed?: boolean
  limit?: number
}

export interface CreateReminderInput {
  user_id: string
  trigger_at: string
  contact_id?: string | null
  event_id?: string | null
  kind?: ReminderKind | null
  invitation_token?: string | null
}

export interface UpdateReminderInput {
  id: string
  trigger_at?: string | null
  kind?: ReminderKind | null
  dispatched?: boolean | null
  dismissed?: boolean | null
}

export interface CreateTagInput {
  user_id: string
  name: string
}

export interface UpdateTagInput {
  id: string
  name?: string | null
}

export interface CreateNoteInput {
  title: string
  body: string
  entity_links?: NoteEntityLink[]
}

export interface UpdateNoteInput {
  id?: string
  title?: string
  body?: string
  entity_links?: NoteEntityLink[]
}

/** One page of a cursor-paged list. */
export interface Page<T> {
  items: T[]
  cursor: string | null
  has_more: boolean
}
export type ListContactsResult = Page<Contact>
export type ListNotesResult = Page<Note>

/** A record the note link picker offers. */
export interface LinkCandidate {
  id: string
  /** Nickname (else name), title or summary. */
  label: string
  /** An event's start, an action's due time or an interaction's time, as stored. */
  at: string | null
  /** Company, stage, location, status or channel. */
  detail: string | null
  archived: boolean
}

export interface LinkCandidates {
  items: LinkCandidate[]
  /** Every match, not only the items. */
  total: number
}

export interface NotificationInput {
  title: string
  body?: string
  tag?: string
}

export type NotificationPermission = 'granted' | 'denied' | 'default'

// ---- the contract ---------------------------------------------------------

/** The records of each list a backup file brings (reminders without the skipped ones). */
export interface BackupImportCounts {
  contacts: number
  tags: number
  events: number
  interactions: number
  actions: number
  reminders: number
  settings: number
  /** The lists a backup of the desktop program holds beyond the six of the page's own file. */
  projects?: number
  project_members?: number
  event_participants?: number
  notes?: number
}

export type OpenedBackupImport =
  | { bad_file: true }
  | { import_id: string; exported_at: string | null; counts: BackupImportCounts; skipped: number }

export interface BackupImportProgress {
  name: string
  done: number
  total: number
}

/** A record an import refused: its list, its place in the list (from 0) and why. */
export interface BackupImportRefusal {
  list: string
  index: number
  reason: string
}

export interface BackupImportOutcome {
  total: number
  failed: number
  skipped: number
  /** Contacts found by their e-mail instead of made again; their records went to them. */
  linked?: number
  /** Records already here, left as they were (the same or a newer version is here). */
  unchanged?: number
  /** Records here that the file's newer version replaced, or that were deleted here and came back. */
  updated?: number
  /** The skipped records by the list they stand in. */
  skipped_by_list?: Record<string, number>
  /** The first refused records with their reasons. */
  failures?: BackupImportRefusal[]
}

/** An import the start found cut short: how far it came; `announce` the first time it is told. */
export interface BackupImportNotice {
  done: number
  total: number
  imported_at: string
  announce: boolean
}

export interface TandrelAdapter {
  readonly baseUrl: string
  getLocalUser(): Promise<LocalUser>
  getStartupInfo(): Promise<StartupInfo>
  contacts: {
    list(p?: ListContactsParams): Promise<ListContactsResult>
    /** The list's totals under its filters (search, tag_id, importance). */
    listCounts(p?: ListContactsParams): Promise<ContactListCounts>
    /** Contacts whose keep-in-touch time falls before `before`, most overdue first. */
    keepInTouchDue(p: { before: string; limit?: number }): Promise<KeepInTouchDue>
    get(id: string): Promise<Contact>
    create(input: CreateContactInput): Promise<Contact>
    update(input: UpdateContactInput): Promise<Contact>
    delete(id: string): Promise<void>
  }
  projects: {
    list(p?: ListProjectsParams): Promise<Project[]>
    get(id: string): Promise<Project>
    create(input: CreateProjectInput): Promise<Project>
    update(input: UpdateProjectInput): Promise<Project>
    delete(id: string): Promise<void>
    stages(template: string): Promise<string[]>
    /** Every current action and event of the project, counted; events from `coming_after` on are coming. */
    counts(project_id: string, coming_after: string): Promise<ProjectCounts>
  }
  events: {
    list(p?: ListEventsParams): Promise<Event[]>
    get(id: string): Promise<Event>
    create(input: CreateEventInput): Promise<Event>
    update(input: UpdateEventInput): Promise<Event>
    delete(id: string): Promise<void>
    upcoming(user_id: string, limit?: number): Promise<Event[]>
  }
  actions: {
    list(p?: ListActionsParams): Promise<Action[]>
    due(p: DueActionsParams): Promise<DueActions>
    boardCounts(p: ActionBoardCountsParams): Promise<ActionBoardCounts>
    get(id: string): Promise<Action>
    create(input: CreateActionInput): Promise<Action>
    update(input: UpdateActionInput): Promise<Action>
    delete(id: string): Promise<void>
  }
  eventParticipants: {
    /** The event's participant links, earliest first. */
    list(event_id: string): Promise<EntityLink[]>
    add(event_id: string, contact_id: string): Promise<EntityLink>
    remove(event_id: string, contact_id: string): Promise<void>
  }
  projectContacts: {
    list(project_id: string): Promise<ProjectContactWithContact[]>
    add(project_id: string, contact_id: string, role?: string | null): Promise<void>
    remove(project_id: string, contact_id: string): Promise<void>
  }
  interactions: {
    list(p?: ListInteractionsParams): Promise<Interaction[]>
    get(id: string): Promise<Interaction>
    create(input: CreateInteractionInput): Promise<Interaction>
    update(input: UpdateInteractionInput): Promise<Interaction>
    delete(id: string): Promise<void>
  }
  reminders: {
    list(p?: ListRemindersParams): Promise<Reminder[]>
    create(input: CreateReminderInput): Promise<Reminder>
    update(input: UpdateReminderInput): Promise<Reminder>
    delete(id: string): Promise<void>
    dismiss(id: string): Promise<void>
  }
  notifications: {
    show(n: NotificationInput): Promise<string>
    requestPermission(): Promise<NotificationPermission>
    permission(): Promise<'granted' | 'default'>
  }
  tags: {
    list(user_id: string): Promise<Tag[]>
    create(input: CreateTagInput): Promise<Tag>
    update(input: UpdateTagInput): Promise<Tag>
    delete(id: string): Promise<void>
  }
  notes: {
    /** One page of notes; with `query`, only the notes whose title or body contains it. */
    list(user_id: string, cursor?: string | null, query?: string | null): Promise<ListNotesResult>
    get(user_id: string, id: string): Promise<Note | null>
    create(user_id: string, input: CreateNoteInput): Promise<Note>
    update(user_id: string, id: string, input: UpdateNoteInput): Promise<Note | null>
    delete(user_id: string, id: string): Promise<boolean>
    listBacklinks(user_id: string, entity_type: string, entity_id: string): Promise<NoteBacklink[]>
    listEntityLinks(user_id: string, note_id: string): Promise<NoteEntityLink[]>
    /** How many notes `list` gives over every page for this query. */
    count(user_id: string, query?: string | null): Promise<number>
    /** The records of a type a note can link to whose texts contain `query`, archived ones included: the first `limit` and how many match in all. */
    linkCandidates(user_id: string, entity_type: NoteEntityType, query: string, limit: number): Promise<LinkCandidates>
  }
  settings: {
    list(user_id: string): Promise<Setting[]>
    upsert(user_id: string, key: string, value: string): Promise<Setting>
    delete(user_id: string, key: string): Promise<void>
  }
  backup: {
    /** Asks where to save the backup text and writes it; the chosen path, or null when cancelled. */
    save(fileName: string, text: string): Promise<string | null>
    /**
     * Desktop only: asks where through the save dialog and lets the backend
     * write the user's whole backup there; the chosen path, or null when cancelled.
     */
    exportAll?(user_id: string): Promise<string | null>
    /** Desktop only: the backend reads a backup file's text once and holds it; what it would import. */
    openImport?(user_id: string, content: string): Promise<OpenedBackupImport>
    /** Desktop only: creates the held backup's records, reporting each phase's progress. */
    runImport?(import_id: string, onProgress: (p: BackupImportProgress) => void): Promise<BackupImportOutcome>
    /** Desktop only: drops a held backup the user declined. */
    closeImport?(import_id: string): Promise<void>
    /** Desktop only: the import the start found cut short, or null. */
    importNotice?(user_id: string): Promise<BackupImportNotice | null>
  }
  search: {
    query(user_id: string, query: string, limit?: number, options?: { include_archived?: boolean }): Promise<SearchResults>
    /** Desktop only: how many rows of each kind the search finds in all. */
    counts?(user_id: string, query: string, options?: { include_archived?: boolean }): Promise<SearchCounts>
  }
  graph: {
    get(entity_type: EntityGraphNodeType | string, entity_id: string): Promise<EntityGraphResponse>
  }
  archive: {
    summary(user_id: string): Promise<ArchiveSummary>
    counts(user_id: string): Promise<ArchiveCounts>
    list(user_id: string, entity: ArchiveEntity, page?: ArchivePage): Promise<ArchivedItem[]>
    unarchiveOne(user_id: string, entity: ArchiveEntity, id: string): Promise<void>
    bulkUnarchive(user_id: string, entity: ArchiveEntity): Promise<{ unarchived: number }>
    sweep(user_id: string): Promise<{ archived: number }>
  }
  cloud: {
    status(): Promise<CloudStatus>
    login(input: CloudLoginInput): Promise<CloudStatus>
    logout(): Promise<void>
    syncNow(): Promise<CloudSyncResult>
    repairRepush(): Promise<void>
  }
  md: {
    readFile(path: string): Promise<MdReadResult>
    /** With `seen`, refused with "文件已在外部修改" when the file on disk is no longer that one. */
    writeFile(path: string, content: string, encoding?: string | null, seen?: MdSeenFile): Promise<MdWriteResult>
    getFileInfo(path: string): Promise<MdReadResult>
    openDialog(): Promise<string | null>
    saveDialog(defaultName?: string | null): Promise<string | null>
    convertExternalFile(path: string): Promise<ConvertResult>
    convertSupportedFormats(): Promise<ConvertFormatInfo[]>
    convertSiblingMdPath(path: string): Promise<string>
    getRecentFiles(): Promise<MdRecentFile[]>
    addRecentFile(path: string): Promise<MdRecentFile[]>
    clearRecentFiles(): Promise<void>
    checkImportStatus(user_id: string, path: string): Promise<MdImportStatus>
    importToLibrary(input: MdImportInput): Promise<MdImportResult>
    exportNoteAsMd(user_id: string, note_id: string, path: string): Promise<MdWriteResult>
  }
  /**
   * Unsaved input the program kept at an end it could not ask about (the
   * copies travel in the end step's answer, platform/flush), by key: "md:" + path,
   * "form:" + address, "quick:capture".
   */
  recovery: {
    find(key: string): Promise<RecoveryCopy | null>
    drop(key: string): Promise<void>
  }
  apiKeys: {
    list(user_id: string): Promise<ApiKeySummary[]>
    create(user_id: string, input: CreateApiKeyInput): Promise<ApiKeyRevealed>
    reveal(user_id: string, id: string): Promise<ApiKeyRevealed>
    revoke(user_id: string, id: string): Promise<void>
  }
  media: {
    upload(input: UploadMediaInput): Promise<MediaItem>
    getBlobDataUrl(id: string): Promise<string>
    url(id: string): Promise<string>
    listByOwner(p: ListMediaParams): Promise<MediaItem[]>
    delete(id: string): Promise<void>
  }
}
