// A contact's picture shown large, as a circle on a transparent dialog.

import { useRef } from 'react'
import { useBackdropClose, useDialogFocus } from '../../hooks/useDialogFocus'
import './AvatarModals.css'

export interface AvatarViewModalProps {
  src: string
  alt: string
  onClose: () => void
}

export function AvatarViewModal({ src, alt, onClose }: AvatarViewModalProps) {
  const box = useRef<HTMLDivElement>(null)
  useDialogFocus(box, onClose)
  const backdrop = useBackdropClose(onClose)
  return (
    <div className="modal-backdrop" data-testid="avatar-view-backdrop" {...backdrop}>
      <div ref={box} className="modal avatar-view" role="dialog" aria-modal="true" aria-label={alt} tabIndex={-1}>
        <button type="button" className="avatar-view__close" aria-label="关闭" autoFocus onClick={onClose}>
          ✕
        </button>
        <img className="avatar-view__picture" src={src} alt={alt} />
      </div>
    </div>
  )
}

export default AvatarViewModal
