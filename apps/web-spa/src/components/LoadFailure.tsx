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
  if (missing || isNotFoundError(error)) return <MissingRecord kind={kind} back={back} backLabel={backLabel} />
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

/** The page of an address that names no page of the program. */
export function MissingPage() {
  return (
    <div className="page not-found">
      <h1 className="not-found__title">页面不存在</h1>
      <p className="not-found__text">这个地址没有对应的页面，可能链接已失效。</p>
      <Link to="/today" className="btn btn--primary">
        返回今日
      </Link>
    </div>
  )
}

/** The page of a record that is not there (deleted elsewhere, or an old link): one sentence and a way back. */
export function MissingRecord({ kind, back, backLabel }: { kind: string; back: string; backLabel: string }) {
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

/** The title of a record page whose record a later read found deleted. */
export const goneElsewhereTitle = (kind: string) => `该${kind}已在别处删除`
const UNSAVED_LABEL = '未保存的内容（可复制）'
export const GONE_ELSEWHERE_TEXT = '同步带来了它的删除：这里不再显示它，也不能再为它记录或修改。'

/** Whether a record's query, which had the record, now finds it gone (deleted elsewhere). */
export function isGone(query: { isError: boolean; error: unknown; data?: unknown }): boolean {
  return query.isError && query.data !== undefined && isNotFoundError(query.error)
}

export interface GoneElsewhereProps {
  /** What the page shows, in Chinese: "联系人", "日程", "待办"… */
  kind: string
  back: string
  backLabel: string
  /** Text typed on the page that can no longer be saved, shown to be copied. */
  unsaved?: string
}

/**
 * A record page whose record a sync pass (or a restore) deleted while the
 * page stayed open: says so in place of the stale record, which takes
 * nothing more; text typed meanwhile stays on screen to be copied.
 */
export function GoneElsewhere({ kind, back, backLabel, unsaved }: GoneElsewhereProps) {
  return (
    <div className="page not-found" role="status">
      <h1 className="not-found__title">{goneElsewhereTitle(kind)}</h1>
      <p className="not-found__text">{GONE_ELSEWHERE_TEXT}</p>
      {unsaved ? (
        <label className="field" style={{ textAlign: 'left', maxWidth: 520, margin: '0 auto 16px' }}>
          <span className="field__label">{UNSAVED_LABEL}</span>
          <textarea className="textarea" readOnly aria-label={UNSAVED_LABEL} value={unsaved} />
        </label>
      ) : null}
      <Link to={back} className="btn btn--secondary">
        {backLabel}
      </Link>
    </div>
  )
}
