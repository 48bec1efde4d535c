import { useRef } from 'react'
import { useNavigate } from 'react-router'
import { moreItems } from './navItems'
import { useDialogFocus } from '../hooks/useDialogFocus'

/** The bottom sheet of the "more" tab. */
export function MoreSheet({ onClose }: { onClose: () => void }) {
  const navigate = useNavigate()
  const sheet = useRef<HTMLDivElement>(null)
  useDialogFocus(sheet, onClose)
  return (
    <>
      <div className="more-sheet__backdrop" onClick={onClose} data-testid="more-sheet-backdrop" />
      <div ref={sheet} tabIndex={-1} className="more-sheet" role="dialog" aria-modal="true" aria-label="更多">
        <div className="more-sheet__handle" aria-hidden="true" />
        <div className="more-sheet__header">
          <h2 className="more-sheet__title">更多</h2>
          <button type="button" className="more-sheet__close" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </div>
        <ul className="more-sheet__list">
          {moreItems.map((item) => (
            <li key={item.to}>
              <button
                type="button"
                className="more-sheet__row"
                onClick={() => {
                  onClose()
                  navigate(item.to)
                }}
              >
                <span className="more-sheet__icon" aria-hidden="true">
                  {item.icon}
                </span>
                <span className="more-sheet__label">{item.label}</span>
                <span className="more-sheet__chevron" aria-hidden="true">
                  ›
                </span>
              </button>
            </li>
          ))}
        </ul>
      </div>
    </>
  )
}
