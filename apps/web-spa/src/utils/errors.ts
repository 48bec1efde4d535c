/** The text to show for a rejection: an error's message, else the value itself. */
export function errorText(err: unknown, fallback = '未知错误'): string {
  if (err instanceof Error) return err.message || fallback
  if (typeof err === 'string') return err || fallback
  if (err === null || err === undefined) return fallback
  const msg = (err as { message?: unknown }).message
  if (typeof msg === 'string' && msg) return msg
  return String(err) || fallback
}

/**
 * Whether a rejection says the record is not there (deleted, or never was):
 * the desktop backend's "Query returned no rows", or the web service's 404.
 */
export function isNotFoundError(err: unknown): boolean {
  if (typeof err === 'object' && err !== null && (err as { status?: unknown }).status === 404) return true
  return errorText(err, '') === 'Query returned no rows'
}

/** What a failed save of an existing record says: its plain Chinese sentence when the record went away meanwhile. */
export const RECORD_DELETED = '该记录已被删除'
export function saveErrorText(err: unknown): string {
  return isNotFoundError(err) ? RECORD_DELETED : errorText(err)
}
