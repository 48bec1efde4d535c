/**
 * Whether text reads as one e-mail address, internationalised ones included
 * ("张三@例子.中国", "josé@correo.es"), as contact import stores them: a
 * local part and a domain of dot-separated labels, no blanks, one "@".
 * Looser than the browser's ASCII-only rule on purpose; it only catches
 * plain slips (a missing "@", a blank, an empty label).
 */
export function isEmailAddress(text: string): boolean {
  const at = text.lastIndexOf('@')
  if (at <= 0 || at === text.length - 1) return false
  const local = text.slice(0, at)
  const domain = text.slice(at + 1)
  if (/[\s@<>()[\]\\,;:"]/u.test(local) || local.startsWith('.') || local.endsWith('.') || local.includes('..')) return false
  if (local.length > 64 || domain.length > 255) return false
  const labels = domain.split('.')
  if (labels.length < 2) return false
  return labels.every((l) => l.length > 0 && l.length <= 63 && !/[\s@<>()[\]\\,;:"_]/u.test(l) && !l.startsWith('-') && !l.endsWith('-'))
}

/** The form's message for an address that does not read as one. */
export const EMAIL_INVALID = '邮箱格式不正确，请检查（例如 name@example.com 或 张三@例子.中国）'
