import { Link } from 'react-router'
import { errorText, isNotFoundError } from '../utils/errors'

export interface LoadFailureProps {
  /** The failed load's rejection. */
  error: unknown
  /** What the page shows, in Chinese: "联系人", "日程", "待办"… */
  kind: string
  /** Where the way back leads and what it says. */
  back: string
  backLabel: string
  /** The failure says the record is not there in words of its own (the graph's answer). */
  missing?: boolean
}

/**
 * A record page whose load failed.  A record that is not there (deleted
 * elsewhere, or an old link) gets a plain sentence and a way back; any other
 * failure keeps the Chinese lead in front of the backend's detail.
 */
export function LoadFailure({ error, kind, back, backLabel, missing }: LoadFailureProps) {
  if (missing || isNotFoundError(error)) {
    return (
      <div className="page not-found" role="status">
        <h1 className="not-found__title">{kind}不存在或已被删除</h1>
        <p className="not-found__text">它可能已在别处被删除，或者链接已失效。</p>
        <Link to={back} className="btn btn--secondary">
          {backLabel}
        </Link>
      </div>
    )
  }
  return (
    <div className="page">
      <p className="error-banner" role="alert">
        加载{kind}失败：{errorText(error)}
      </p>
      <Link to={back} className="btn btn--secondary">
        {backLabel}
      </Link>
    </div>
  )
}

export default LoadFailure

/** What an edit form says when its record was deleted elsewhere while it stayed open. */
export const goneWhileOpenText = (kind: string) => `该${kind}已在别处删除，这里的修改无法保存。`

/**
 * Above an edit form whose record a later read found deleted (elsewhere,
 * by a sync pass): says so while the form keeps what was typed.
 */
export function GoneWhileOpen({ kind, error }: { kind: string; error: unknown }) {
  if (!isNotFoundError(error)) return null
  return (
    <p className="error-banner" role="alert">
      {goneWhileOpenText(kind)}
    </p>
  )
}
