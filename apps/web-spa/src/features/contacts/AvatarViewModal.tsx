// A contact's picture shown large, as a circle on a transparent dialog.

import './AvatarModals.css'

export interface AvatarViewModalProps {
  src: string
  alt: string
  onClose: () => void
}

export function AvatarViewModal({ src, alt, onClose }: AvatarViewModalProps) {
  return (
    <div
      className="modal-backdrop"
      data-testid="avatar-view-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose()
      }}
    >
      <div className="modal avatar-view" role="dialog" aria-modal="true" aria-label={alt}>
        <img className="avatar-view__picture" src={src} alt={alt} />
      </div>
    </div>
  )
}

export default AvatarViewModal
