/** The text to show for a rejection: an error's message, else the value itself. */
export function errorText(err: unknown, fallback = '未知错误'): string {
  if (err instanceof Error) return err.message || fallback
  if (typeof err === 'string') return err || fallback
  if (err === null || err === undefined) return fallback
  const msg = (err as { message?: unknown }).message
  if (typeof msg === 'string' && msg) return msg
  return String(err) || fallback
}
