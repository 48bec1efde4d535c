import type { TocHeading } from './markdownToc'

/** The outline column: closed, a vertical button; open, the headings as entries. */
export function TocPanel({
  headings,
  open,
  onToggle,
  onPick,
  label = '目录',
}: {
  headings: TocHeading[]
  open: boolean
  onToggle: (open: boolean) => void
  onPick: (h: TocHeading, index: number) => void
  label?: string
}) {
  if (!open) {
    return (
      <button type="button" className="toc-panel__open" title="展开目录" aria-label="展开目录" onClick={() => onToggle(true)}>
        ▶ 目录
      </button>
    )
  }
  return (
    <nav className="toc-panel" aria-label={label}>
      <div className="toc-panel__head">
        <span>目录 ({headings.length})</span>
        <button type="button" title="收起目录" aria-label="收起目录" onClick={() => onToggle(false)}>
          ◀
        </button>
      </div>
      {headings.length === 0 ? <p className="toc-panel__empty">暂无标题</p> : null}
      <ul>
        {headings.map((h, i) => (
          <li key={`${h.line}:${i}`}>
            <button
              type="button"
              className={`toc-panel__item toc-panel__item--l${h.level}`}
              title={`跳到第 ${h.line + 1} 行`}
              style={{ paddingLeft: 6 + 12 * (h.level - 1) }}
              onClick={() => onPick(h, i)}
            >
              {h.text}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  )
}

export default TocPanel
