// The TandrelAdapter contract every page uses, and the records only it
// names.

import type {
  Action,
  ActionBoardCounts,
  ActionBoardCountsParams,
  ApiKeyRevealed,
  ApiKeySummary,
  ArchiveCounts,
  ArchiveEntity,
  ArchivePage,
  ArchiveSummary,
  ArchivedItem,
  CloudLoginInput,
  CloudStatus,
  CloudSyncResult,
  Contact,
  ContactListCounts,
  ConvertFormatInfo,
  ConvertResult,
  CreateApiKeyInput,
  DueActions,
  DueActionsParams,
  EntityGraphNodeType,
  EntityGraphResponse,
  EntityLink,
  Event,
  Interaction,
  KeepInTouchDue,
  ListMediaParams,
  LocalUser,
  MdImportInput,
  MdImportResult,
  MdImportStatus,
  MdReadResult,
  MdRecentFile,
  MdSeenFile,
  MdWriteResult,
  MediaItem,
  GoneNoteCopy,
  Note,
  NoteBacklink,
  NoteEntityLink,
  NoteEntityType,
  ParsedQuick,
  Project,
  ProjectContactWithContact,
  ProjectCounts,
  ProjectListCounts,
  RecoveryCopy,
  RecoveryCopyEntry,
  Reminder,
  ScanResult,
  SearchCounts,
  SearchResults,
  Setting,
  StartupInfo,
  Tag,
  UploadMediaInput,
} from './records'
import type {
  CreateActionInput,
  CreateContactInput,
  CreateEventInput,
  CreateInteractionInput,
  CreateNoteInput,
  CreateProjectInput,
  CreateReminderInput,
  CreateTagInput,
  LinkCandidates,
  ListActionsParams,
  ListContactsParams,
  ListContactsResult,
  ListEventsParams,
  ListInteractionsParams,
  ListNotesResult,
  NoteRowPage,
  ListProjectsParams,
  ProjectPage,
  ProjectPageParams,
  ListRemindersParams,
  NotificationInput,
  NotificationPermission,
  UpdateActionInput,
  UpdateContactInput,
  UpdateEventInput,
  UpdateInteractionInput,
  UpdateNoteInput,
  UpdateProjectInput,
  UpdateReminderInput,
  UpdateTagInput,
} from './inputs'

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
  /** The reminders the user dismissed, kept so that none rings again after a restore. */
  dismissed_reminders?: number
}

export type OpenedBackupImport =
  | { bad_file: true }
  | { import_id: string; exported_at: string | null; counts: BackupImportCounts; skipped: number }

export interface BackupImportProgress {
  name: string
  done: number
  total: number
  /** "MB" while the file is read and parsed (done and total in megabytes); records otherwise. */
  unit?: 'MB'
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
    /** One page of the projects list under its filters (see `ProjectPageParams`). */
    page(p: ProjectPageParams): Promise<ProjectPage>
    /** The list's figures over every project that is not archived, and how many the filters keep. */
    listCounts(p: ProjectPageParams): Promise<ProjectListCounts>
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
    /** The same page as `list`, each note with the start of its body in place of the whole. */
    listRows(user_id: string, cursor?: string | null, query?: string | null): Promise<NoteRowPage>
    /** The kept texts of notes the user no longer has (deleted, here or elsewhere), the latest kept first, each from its start. */
    goneCopies(user_id: string): Promise<GoneNoteCopy[]>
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
    /** Desktop only: asks which backup file through the open dialog; its path, or null when cancelled. */
    chooseFile?(): Promise<string | null>
    /**
     * Desktop only: the backend reads the backup file at `path` once (its size
     * checked first, its reading reported in megabytes) and holds it; what it would import.
     */
    openImportFile?(user_id: string, path: string, onProgress: (p: BackupImportProgress) => void): Promise<OpenedBackupImport>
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
    /** One of the files named on the command line at start-up, each handed over once; null when none is left. */
    takePendingPath(): Promise<string | null>
  }
  /**
   * Unsaved input the program kept at an end it could not ask about (the
   * copies travel in the end step's answer, platform/flush), by key: "md:" + path,
   * "form:" + address, "quick:capture", "note:" + id.
   */
  recovery: {
    find(key: string): Promise<RecoveryCopy | null>
    drop(key: string): Promise<void>
    /** The copies whose key starts with `prefix`, the latest first, without their text. */
    list(prefix: string): Promise<RecoveryCopyEntry[]>
  }
  /** Quick capture's parser: one line of free text read as a proposed item. */
  quick: {
    /**
     * The proposal for the trimmed text (empty text is refused without a
     * call).  Without `contact_names` the whole address book is matched; an
     * empty list matches no contact.
     */
    parse(user_id: string, text: string, contact_names?: string[]): Promise<ParsedQuick>
  }
  /** Business cards recognised by the cloud service. */
  cards: {
    /** The card's fields; `dataUrl` is the photo as a data address when the caller has read it already. */
    extract(image: Blob, dataUrl?: string): Promise<ScanResult>
  }
  /** Recordings recognised by the cloud service. */
  voice: {
    /** The text spoken in the recording. */
    recognize(audio: Blob): Promise<string>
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
