import { Link } from 'react-router'
import { noteSnippet, relTime } from '../utils/noteText'
import './notes.css'

export interface NoteListItemProps {
  id: string
  title: string
  body: string
  updatedAt: string
  from?: string
  variant?: 'card' | 'row'
  className?: string
  /** The time the age counts from (a list left open passes its moving clock); the time of drawing without it. */
  now?: number
}

/** A note's line in a list: title, age and a plain-text snippet. */
export function NoteListItem({ id, title, body, updatedAt, from, variant = 'card', className, now }: NoteListItemProps) {
  const to = `/notes/${encodeURIComponent(id)}${from ? `?from=${encodeURIComponent(from)}` : ''}`
  const snippet = noteSnippet(body)
  const age = relTime(updatedAt, now === undefined ? undefined : new Date(now))
  return (
    <Link to={to} className={`note-list-item note-list-item--${variant}${className ? ` ${className}` : ''}`}>
      <span className="note-list-item__head">
        <span className="note-list-item__title">{title || '（无标题）'}</span>
        {age ? <span className="note-list-item__time">{age}</span> : null}
      </span>
      {snippet ? <span className="note-list-item__snippet">{snippet}</span> : null}
    </Link>
  )
}

export default NoteListItem
