import { describe, expect, it, vi } from 'vitest'
import { DesktopAdapter, bytesToBase64 } from '../../src/lib/adapter/desktop'
import type { TandrelAdapter } from '../../src/types'
import { createFakeIpc, fail, LOCAL_USER } from '../support/fakeIpc'

const UID = 'local-default'

function make(handlers: Record<string, unknown> = {}) {
  const ipc = createFakeIpc({ get_local_user: LOCAL_USER, ...handlers })
  const adapter = new DesktopAdapter(ipc)
  return { ipc, adapter }
}

interface Row {
  name: string
  run: (a: TandrelAdapter) => Promise<unknown>
  cmd: string
  args: Record<string, unknown>
  reply?: unknown
  result?: unknown
}

const rows: Row[] = [
  { name: 'getStartupInfo', run: (a) => a.getStartupInfo(), cmd: 'get_startup_info', args: {}, reply: { server_ready: true, error: null }, result: { server_ready: true, error: null } },
  { name: 'contacts.get', run: (a) => a.contacts.get('c1'), cmd: 'get_contact', args: { id: 'c1' }, reply: { id: 'c1' }, result: { id: 'c1' } },
  { name: 'contacts.create', run: (a) => a.contacts.create({ user_id: UID, nickname: '阿明', tag_ids: ['t1'] }), cmd: 'create_contact', args: { input: { user_id: UID, nickname: '阿明', tag_ids: ['t1'] } } },
  { name: 'contacts.update', run: (a) => a.contacts.update({ id: 'c1', nickname: '明' }), cmd: 'update_contact', args: { input: { id: 'c1', nickname: '明' } } },
  { name: 'contacts.delete', run: (a) => a.contacts.delete('c1'), cmd: 'delete_contact', args: { id: 'c1' }, reply: null, result: undefined },
  { name: 'projects.list', run: (a) => a.projects.list({ template: 'sales', archived: 'all' }), cmd: 'list_projects', args: { params: { user_id: UID, template: 'sales', archived: 'all' } }, reply: [], result: [] },
  { name: 'projects.stages', run: (a) => a.projects.stages('general'), cmd: 'list_project_stages', args: { template: 'general' }, reply: ['待启动'], result: ['待启动'] },
  { name: 'events.list (top level keys)', run: (a) => a.events.list({ start_after: 'A', start_before: 'B', limit: 200 }), cmd: 'list_events', args: { user_id: UID, start_after: 'A', start_before: 'B', limit: 200 }, reply: [], result: [] },
  { name: 'actions.list of one board group', run: (a) => a.actions.list({ group: 'open', order: 'board', priority: 2, search: 'ann', limit: 50, offset: 50 }), cmd: 'list_actions', args: { user_id: UID, group: 'open', order: 'board', priority: 2, search: 'ann', limit: 50, offset: 50 }, reply: [], result: [] },
  { name: 'actions.due', run: (a) => a.actions.due({ before: 'B', now: 'N' }), cmd: 'due_actions', args: { user_id: UID, before: 'B', now: 'N' }, reply: { items: [], total: 3, overdue: 1 }, result: { items: [], total: 3, overdue: 1 } },
  { name: 'actions.boardCounts', run: (a) => a.actions.boardCounts({ now: 'N', day_start: 'D', priority: null }), cmd: 'action_board_counts', args: { user_id: UID, now: 'N', day_start: 'D', priority: null } },
  { name: 'contacts.listCounts', run: (a) => a.contacts.listCounts({ search: '王', tag_id: null }), cmd: 'contact_list_counts', args: { p: { user_id: UID, search: '王', tag_id: null } } },
  { name: 'contacts.keepInTouchDue', run: (a) => a.contacts.keepInTouchDue({ before: 'B', limit: 5 }), cmd: 'keep_in_touch_due', args: { user_id: UID, before: 'B', limit: 5 } },
  { name: 'projects.counts', run: (a) => a.projects.counts('p1', 'C'), cmd: 'project_counts', args: { user_id: UID, project_id: 'p1', coming_after: 'C' } },
  { name: 'archive.list first page', run: (a) => a.archive.list('x', 'event'), cmd: 'list_archived', args: { user_id: UID, entity: 'event' }, reply: [], result: [] },
  { name: 'archive.list later page', run: (a) => a.archive.list('x', 'action', { limit: 500, offset: 500 }), cmd: 'list_archived', args: { user_id: UID, entity: 'action', limit: 500, offset: 500 }, reply: [], result: [] },
  { name: 'events.upcoming without limit', run: (a) => a.events.upcoming('ignored'), cmd: 'get_upcoming_events', args: { user_id: UID, limit: null } },
  { name: 'events.upcoming with limit', run: (a) => a.events.upcoming('ignored', 5), cmd: 'get_upcoming_events', args: { user_id: UID, limit: 5 } },
  { name: 'actions.list', run: (a) => a.actions.list({ status: 'inbox', contact_id: undefined }), cmd: 'list_actions', args: { user_id: UID, status: 'inbox' } },
  { name: 'actions.update', run: (a) => a.actions.update({ id: 'a1', archived_at: null }), cmd: 'update_action', args: { input: { id: 'a1', archived_at: null } } },
  { name: 'projectContacts.add without role', run: (a) => a.projectContacts.add('p1', 'c1'), cmd: 'add_project_contact', args: { input: { project_id: 'p1', contact_id: 'c1', role: null } }, reply: { role: null }, result: undefined },
  { name: 'eventParticipants.list', run: (a) => a.eventParticipants.list('e1'), cmd: 'list_event_participants', args: { user_id: UID, event_id: 'e1' }, reply: [], result: [] },
  { name: 'eventParticipants.add', run: (a) => a.eventParticipants.add('e1', 'c1'), cmd: 'add_event_participant', args: { eventId: 'e1', contactId: 'c1', role: 'participant' }, reply: { id: 'l1' }, result: { id: 'l1' } },
  { name: 'eventParticipants.remove', run: (a) => a.eventParticipants.remove('e1', 'c1'), cmd: 'remove_event_participant', args: { user_id: UID, event_id: 'e1', contact_id: 'c1' }, reply: null, result: undefined },
  { name: 'projectContacts.remove', run: (a) => a.projectContacts.remove('p1', 'c1'), cmd: 'remove_project_contact', args: { project_id: 'p1', contact_id: 'c1' }, reply: null, result: undefined },
  { name: 'interactions.list', run: (a) => a.interactions.list({ contact_id: 'c1', limit: 10 }), cmd: 'list_interactions', args: { user_id: UID, contact_id: 'c1', limit: 10 } },
  { name: 'reminders.list', run: (a) => a.reminders.list({ include_dismissed: false }), cmd: 'list_reminders', args: { user_id: UID, include_dismissed: false } },
  { name: 'reminders.dismiss', run: (a) => a.reminders.dismiss('r1'), cmd: 'dismiss_reminder', args: { id: 'r1' }, reply: null, result: undefined },
  { name: 'tags.list ignores the page id', run: (a) => a.tags.list('someone-else'), cmd: 'list_tags', args: { user_id: UID }, reply: [], result: [] },
  { name: 'tags.create', run: (a) => a.tags.create({ user_id: UID, name: '朋友' }), cmd: 'create_tag', args: { input: { user_id: UID, name: '朋友' } } },
  { name: 'notes.get', run: (a) => a.notes.get('x', 'n1'), cmd: 'get_note', args: { input: { user_id: UID, id: 'n1' } }, reply: null, result: null },
  { name: 'notes.create', run: (a) => a.notes.create('x', { title: 'T', body: 'B', entity_links: [] }), cmd: 'create_note', args: { input: { user_id: UID, title: 'T', body: 'B', entity_links: [] } } },
  { name: 'notes.update sends no separate id', run: (a) => a.notes.update('x', 'n1', { title: 'T2' }), cmd: 'update_note', args: { input: { user_id: UID, title: 'T2' } } },
  { name: 'notes.delete', run: (a) => a.notes.delete('x', 'n1'), cmd: 'delete_note', args: { input: { user_id: UID, id: 'n1' } }, reply: true, result: true },
  { name: 'notes.listBacklinks', run: (a) => a.notes.listBacklinks('x', 'contact', 'c1'), cmd: 'list_note_backlinks', args: { input: { user_id: UID, entity_type: 'contact', entity_id: 'c1' } } },
  { name: 'notes.listEntityLinks', run: (a) => a.notes.listEntityLinks('x', 'n1'), cmd: 'list_note_entities', args: { input: { user_id: UID, note_id: 'n1' } } },
  { name: 'settings.upsert', run: (a) => a.settings.upsert('x', 'theme', 'light'), cmd: 'upsert_setting', args: { user_id: UID, key: 'theme', value: 'light' } },
  { name: 'settings.delete', run: (a) => a.settings.delete('x', 'theme'), cmd: 'delete_setting', args: { user_id: UID, key: 'theme' }, reply: null, result: undefined },
  { name: 'search.query defaults', run: (a) => a.search.query('x', '王'), cmd: 'search', args: { user_id: UID, query: '王', limit: null, include_archived: true } },
  { name: 'search.query explicit false', run: (a) => a.search.query('x', '王', 5, { include_archived: false }), cmd: 'search', args: { user_id: UID, query: '王', limit: 5, include_archived: false } },
  { name: 'graph.get', run: (a) => a.graph.get('contact', 'c1'), cmd: 'entity_graph', args: { input: { user_id: UID, entity_type: 'contact', entity_id: 'c1' } } },
  { name: 'archive.sweep with nothing due', run: (a) => a.archive.sweep('x'), cmd: 'archive_sweep', args: { user_id: UID }, reply: 0, result: { archived: 0 } },
  { name: 'archive.sweep', run: (a) => a.archive.sweep('x'), cmd: 'archive_sweep', args: { user_id: UID }, reply: 7, result: { archived: 7 } },
  { name: 'cloud.status', run: (a) => a.cloud.status(), cmd: 'cloud_status', args: {} },
  { name: 'cloud.login', run: (a) => a.cloud.login({ server_url: 'https://s', email: 'e@x', password: 'p' }), cmd: 'cloud_login', args: { server_url: 'https://s', email: 'e@x', password: 'p' } },
  { name: 'cloud.repairRepush', run: (a) => a.cloud.repairRepush(), cmd: 'cloud_sync_repair_repush', args: {}, reply: null, result: undefined },
  { name: 'md.readFile', run: (a) => a.md.readFile('/x/a.md'), cmd: 'read_md_file', args: { path: '/x/a.md' } },
  { name: 'md.writeFile without encoding', run: (a) => a.md.writeFile('/x/a.md', '# hi'), cmd: 'write_md_file', args: { path: '/x/a.md', content: '# hi', encoding: null } },
  { name: 'md.writeFile gbk', run: (a) => a.md.writeFile('/x/a.md', '中', 'gbk'), cmd: 'write_md_file', args: { path: '/x/a.md', content: '中', encoding: 'gbk' } },
  { name: 'md.saveDialog', run: (a) => a.md.saveDialog(), cmd: 'save_md_dialog', args: { default_name: null }, reply: null, result: null },
  { name: 'md.openDialog', run: (a) => a.md.openDialog(), cmd: 'open_md_dialog', args: {}, reply: '/x/b.md', result: '/x/b.md' },
  { name: 'md.checkImportStatus uses the page id', run: (a) => a.md.checkImportStatus('page-id', '/x/a.md'), cmd: 'md_check_import_status', args: { user_id: 'page-id', path: '/x/a.md' } },
  { name: 'md.importToLibrary', run: (a) => a.md.importToLibrary({ paths: ['/a.md'], mode: 'skip' }), cmd: 'md_import_to_library', args: { input: { paths: ['/a.md'], mode: 'skip' } } },
  { name: 'md.exportNoteAsMd', run: (a) => a.md.exportNoteAsMd('page-id', 'n1', '/x/n.md'), cmd: 'md_export_note_as_md', args: { user_id: 'page-id', note_id: 'n1', path: '/x/n.md' } },
  { name: 'media.listByOwner', run: (a) => a.media.listByOwner({ kind: 'avatar', owner_type: 'contact', owner_id: 'c1' }), cmd: 'list_media_by_owner', args: { user_id: UID, kind: 'avatar', owner_type: 'contact', owner_id: 'c1' } },
  { name: 'media.delete', run: (a) => a.media.delete('m1'), cmd: 'delete_media', args: { media_id: 'm1' }, reply: null, result: undefined },
  { name: 'media.url', run: (a) => a.media.url('m1'), cmd: 'get_media_data_url', args: { media_id: 'm1' }, reply: 'data:image/png;base64,AA==', result: 'data:image/png;base64,AA==' },
]

describe('DesktopAdapter commands', () => {
  it.each(rows)('$name sends $cmd with its exact arguments', async (row) => {
    const reply = 'reply' in row ? row.reply : { ok: row.cmd }
    const { ipc, adapter } = make({ [row.cmd]: reply })
    const result = await row.run(adapter)
    const sent = ipc.calls.filter((c) => c.cmd !== 'get_local_user')
    expect(sent).toEqual([{ cmd: row.cmd, args: row.args }])
    expect(result).toEqual('result' in row ? row.result : reply)
  })

  it('lists contacts with the defaults first and the page keys winning', async () => {
    const { ipc, adapter } = make({ list_contacts: [[], false] })
    await adapter.contacts.list()
    await adapter.contacts.list({ search: '张', sort_by: 'nickname', limit: 200, cursor: 'U,I', tag_id: undefined })
    const [first, second] = ipc.callsOf('list_contacts')
    expect(first).toEqual({ p: { sort_by: 'last_interaction_at', limit: 20, cursor: null, user_id: UID } })
    expect(Object.keys(first.p as object)).toEqual(['sort_by', 'limit', 'cursor', 'user_id'])
    expect(second).toEqual({ p: { sort_by: 'nickname', limit: 200, cursor: 'U,I', user_id: UID, search: '张' } })
  })

  it('builds the cursor from the last item of a page, whatever the sort', async () => {
    const items = [
      { id: 'b', updated_at: '2026-03-02T10:00:00.000Z' },
      { id: 'a', updated_at: '2026-01-01T08:00:00.000Z' },
    ]
    const { adapter } = make({ list_contacts: [items, true], list_notes: [[], false] })
    expect(await adapter.contacts.list({ sort_by: 'nickname' })).toEqual({
      items,
      cursor: '2026-01-01T08:00:00.000Z,a',
      has_more: true,
    })
    expect(await adapter.notes.list('x')).toEqual({ items: [], cursor: null, has_more: false })
  })

  it('sends the notes cursor inside "input", null when not given', async () => {
    const { ipc, adapter } = make({ list_notes: [[], false] })
    await adapter.notes.list('x')
    await adapter.notes.list('x', 'T,n9')
    await adapter.notes.list('x', null, '计划')
    expect(ipc.callsOf('list_notes')).toEqual([
      { input: { user_id: UID, cursor: null } },
      { input: { user_id: UID, cursor: 'T,n9' } },
      { input: { user_id: UID, cursor: null, query: '计划' } },
    ])
  })

  it('lets a user_id given by the page replace the resolved one in list parameters', async () => {
    const { ipc, adapter } = make({ list_events: [] })
    await adapter.events.list({ user_id: 'other', limit: 3 })
    expect(ipc.callsOf('list_events')).toEqual([{ user_id: 'other', limit: 3 }])
  })

  it('rejects with the backend failure text as a plain string', async () => {
    const { adapter } = make({ get_contact: fail('Query returned no rows') })
    await expect(adapter.contacts.get('nope')).rejects.toBe('Query returned no rows')
    await expect(adapter.md.convertSiblingMdPath('/a.docx')).rejects.toBe('Command convert_sibling_md_path not found')
    await expect(adapter.archive.counts('x')).rejects.toBe('Command archive_counts not found')
  })
})

describe('user id resolution', () => {
  it('uses the local user id', async () => {
    const { adapter } = make()
    await expect(adapter.userIdReady).resolves.toBe(UID)
  })

  it.each([
    ['get_local_user fails', fail('no local user: Query returned no rows')],
    ['the record has no id', { id: '', name: null, email: null }],
  ])('falls back to the installation id when %s', async (_why, reply) => {
    const ipc = createFakeIpc({ get_local_user: reply, get_install_id: 'inst-42', list_tags: [] })
    const adapter = new DesktopAdapter(ipc)
    await adapter.tags.list('ignored')
    expect(ipc.callsOf('list_tags')).toEqual([{ user_id: 'inst-42' }])
    expect(ipc.calls.filter((c) => c.cmd === 'get_local_user' || c.cmd === 'get_install_id')).toHaveLength(2)
  })

  it('fails every operation that sends the id when both lookups fail, and only those', async () => {
    const ipc = createFakeIpc({ get_local_user: fail('no local user: x'), get_install_id: fail('disk full'), get_contact: { id: 'c1' } })
    const adapter = new DesktopAdapter(ipc)
    const message = 'DesktopAdapter: failed to resolve user_id (no local user and get_install_id failed): disk full'
    await expect(adapter.tags.list('x')).rejects.toThrow(message)
    await expect(adapter.contacts.list()).rejects.toThrow(message)
    await expect(adapter.contacts.get('c1')).resolves.toEqual({ id: 'c1' })
    // Not retried during the page's life.
    await expect(adapter.settings.list('x')).rejects.toThrow(message)
    expect(ipc.callsOf('get_install_id')).toHaveLength(1)
  })
})

describe('adapter-made results and failures', () => {
  it('uploads an avatar as a data URL and resolves with the media record', async () => {
    const media = { id: 'm1', kind: 'avatar' }
    const { ipc, adapter } = make({ upload_avatar: { media, data_url: 'ignored' } })
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47])
    await expect(
      adapter.media.upload({ kind: 'avatar', owner_type: 'contact', owner_id: 'c1', bytes, mime: 'image/png', filename: 'a.png' }),
    ).resolves.toEqual(media)
    expect(ipc.callsOf('upload_avatar')).toEqual([{ user_id: UID, contact_id: 'c1', data_url: 'data:image/png;base64,iVBORw==' }])
  })

  it('refuses media other than contact avatars without calling anything', async () => {
    const { ipc, adapter } = make()
    await expect(
      adapter.media.upload({ kind: 'attachment', owner_type: 'project', owner_id: 'p1', bytes: new Uint8Array(), mime: 'image/png' }),
    ).rejects.toThrow("media kind 'attachment' / owner 'project' is not supported on desktop")
    expect(ipc.calls.filter((c) => c.cmd !== 'get_local_user')).toEqual([])
  })

  it('rejects a missing media data URL with its id', async () => {
    const { adapter } = make({ get_media_data_url: null })
    await expect(adapter.media.getBlobDataUrl('m404')).rejects.toThrow('media m404 not found')
  })

  it('rejects API keys as cloud-only', async () => {
    const { adapter } = make()
    for (const op of [
      adapter.apiKeys.list('u1'),
      adapter.apiKeys.create('u1', { name: 'Codex' }),
      adapter.apiKeys.reveal('u1', 'k1'),
      adapter.apiKeys.revoke('u1', 'k1'),
    ]) {
      await expect(op).rejects.toThrow('api_keys are cloud-only — sign in via the cloud path')
    }
  })

  it('passes notifications to the shell without waiting for them', async () => {
    const { ipc, adapter } = make({
      'plugin:notification|notify': () => new Promise(() => undefined),
      'plugin:notification|request_permission': 'prompt',
      'plugin:notification|is_permission_granted': true,
    })
    vi.spyOn(Date, 'now').mockReturnValue(1234)
    await expect(adapter.notifications.show({ title: '提醒', body: '见面' })).resolves.toBe('tnotif-1234')
    await expect(adapter.notifications.show({ title: '提醒', tag: 'r-1' })).resolves.toBe('r-1')
    expect(ipc.callsOf('plugin:notification|notify')).toEqual([
      { options: { title: '提醒', body: '见面' } },
      { options: { title: '提醒', tag: 'r-1' } },
    ])
    await expect(adapter.notifications.requestPermission()).resolves.toBe('default')
    await expect(adapter.notifications.permission()).resolves.toBe('granted')
  })

  it('encodes large byte arrays to standard Base64', () => {
    const bytes = new Uint8Array(100_000).map((_, i) => i % 256)
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'))
  })
})

describe('the commands quick capture, the card scanner, the voice button and the start-up files send', () => {
  it('parses the trimmed line, with the names only when given, and refuses an empty one unsent', async () => {
    const { ipc, adapter } = make({ quick_parse: { kind: 'event', summary: '开会' } })
    await expect(adapter.quick.parse(UID, '  明天 3 点 和 老王 开会 ', ['老王', '小李'])).resolves.toEqual({ kind: 'event', summary: '开会' })
    await adapter.quick.parse(UID, '明天和彭静开会')
    await expect(adapter.quick.parse(UID, '   ')).rejects.toThrow('quick-capture: empty text')
    expect(ipc.callsOf('quick_parse')).toEqual([
      { user_id: UID, text: '明天 3 点 和 老王 开会', contact_names: ['老王', '小李'] },
      // No names: the backend matches the whole address book.
      { user_id: UID, text: '明天和彭静开会' },
    ])
  })

  it('sends a recording as bare Base64 with its type as the service names it, and answers the text', async () => {
    const { ipc, adapter } = make({ recognize_voice: '明天开会' })
    expect(await adapter.voice.recognize(new Blob(['hi'], { type: 'audio/mp4' }))).toBe('明天开会')
    await adapter.voice.recognize(new Blob(['a'], { type: 'audio/ogg;codecs=opus' }))
    await adapter.voice.recognize(new Blob(['b']))
    expect(ipc.callsOf('recognize_voice')).toEqual([
      { audio_base64: btoa('hi'), mime: 'audio/mp4' },
      { audio_base64: btoa('a'), mime: 'audio/ogg' },
      { audio_base64: btoa('b'), mime: null },
    ])
  })

  it('sends a card photo read from the picture when no data address is given', async () => {
    const { ipc, adapter } = make({ extract_card: { raw_text: '张三', fields: {} } })
    await expect(adapter.cards.extract(new Blob(['card'], { type: 'image/png' }))).resolves.toEqual({ raw_text: '张三', fields: {} })
    await adapter.cards.extract(new Blob(['ignored']), 'data:image/jpeg;base64,AQID')
    expect(ipc.callsOf('extract_card')).toEqual([{ image_base64: btoa('card') }, { image_base64: 'AQID' }])
  })

  it.each([
    ['a path', '/f/a.md', '/f/a.md'],
    ['nothing left', null, null],
    ['an empty path', '', null],
  ])('hands over a start-up file: %s', async (_n, reply, want) => {
    const { adapter } = make({ take_pending_md_path: reply })
    await expect(adapter.md.takePendingPath()).resolves.toBe(want)
  })
})
