import type { ReactNode } from 'react'
import { Link } from 'react-router'

export interface DetailActionsProps {
  /** Where 编辑 leads, or what it does on the page itself. */
  edit: string | (() => void)
  deleting: boolean
  onDelete: () => void
  /** Further buttons of the record, shown before 编辑. */
  children?: ReactNode
}

/**
 * The buttons at the right of every detail page's title: the record's own
 * extras, then 编辑 and the danger 删除 ("删除中…" while it runs).
 */
export function DetailActions({ edit, deleting, onDelete, children }: DetailActionsProps) {
  return (
    <>
      {children}
      {typeof edit === 'string' ? (
        <Link className="btn btn--secondary" to={edit}>
          编辑
        </Link>
      ) : (
        <button type="button" className="btn btn--secondary" onClick={edit}>
          编辑
        </button>
      )}
      <button type="button" className="btn btn--danger" disabled={deleting} style={deleting ? { opacity: 0.6 } : undefined} onClick={onDelete}>
        {deleting ? '删除中…' : '删除'}
      </button>
    </>
  )
}
