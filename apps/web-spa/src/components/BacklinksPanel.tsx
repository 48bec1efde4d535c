import { useState } from 'react'
import { Link } from 'react-router'
import type { NoteEntityType } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { useNoteBacklinks } from '../lib/data/notes'
import { NoteListItem } from './NoteListItem'
import './notes.css'

export const COLLAPSED_LIMIT = 5

/** The "相关笔记" section of a contact, project, event, action or interaction page. */
export function BacklinksPanel({ entityType, entityId }: { entityType: NoteEntityType; entityId: string }) {
  const userId = useUserId()
  const links = useNoteBacklinks(userId, entityType, entityId).data
  const [expanded, setExpanded] = useState(false)

  if (links === undefined) return null
  const shown = expanded ? links : links.slice(0, COLLAPSED_LIMIT)
  const more = links.length - COLLAPSED_LIMIT
  return (
    <section className="backlinks-panel" aria-label="相关笔记">
      <div className="backlinks-panel__head">
        <h3>相关笔记{links.length > 0 ? `（${links.length}）` : ''}</h3>
        <Link to={`/notes/new?link_${entityType}=${encodeURIComponent(entityId)}`} className="backlinks-panel__new">
          + 新建笔记
        </Link>
      </div>
      {links.length === 0 ? (
        <p className="backlinks-panel__empty">暂无笔记引用 — 点击上方按钮快速创建一条</p>
      ) : (
        <div className="backlinks-panel__list">
          {shown.map((b) => (
            <NoteListItem key={b.note_id} id={b.note_id} title={b.note_title} body={b.snippet} updatedAt={b.updated_at} variant="row" />
          ))}
          {more > 0 ? (
            <button type="button" className="backlinks-panel__toggle" onClick={() => setExpanded((v) => !v)}>
              {expanded ? '收起' : `展开全部（还有 ${more} 条）`}
            </button>
          ) : null}
        </div>
      )}
    </section>
  )
}

export default BacklinksPanel
