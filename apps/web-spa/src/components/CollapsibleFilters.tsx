import { useId, useState, type ReactNode } from 'react'

export interface CollapsibleFiltersProps {
  /** How many filters are set; shown on the control while it is closed. */
  active: number
  className?: string
  children: ReactNode
}

/**
 * A list page's filter column.  In a narrow window (the one-column layout)
 * it folds behind one "筛选" control so the list's first rows show in the
 * first screen; in a wide one the control is hidden and the column always
 * shows.
 */
export function CollapsibleFilters({ active, className, children }: CollapsibleFiltersProps) {
  const [open, setOpen] = useState(false)
  const id = useId()
  return (
    <>
      <button
        type="button"
        className={`btn btn--secondary btn--sm split__filters-toggle${active > 0 ? ' split__filters-toggle--active' : ''}`}
        aria-expanded={open}
        aria-controls={id}
        onClick={() => setOpen((o) => !o)}
      >
        筛选{active > 0 ? ` · ${active}` : ''} <span aria-hidden="true">{open ? '▴' : '▾'}</span>
      </button>
      <aside
        id={id}
        className={`split__filters split__filters--collapsible${open ? ' split__filters--open' : ''}${className ? ` ${className}` : ''}`}
        aria-label="筛选"
      >
        {children}
      </aside>
    </>
  )
}
