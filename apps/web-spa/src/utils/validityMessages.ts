/**
 * The browser's own form messages ("Fill out this field") follow the
 * system's language; the page speaks Chinese whatever it is.  One listener
 * for the whole document gives an invalid field its Chinese message and
 * clears it again as soon as the field changes.
 */

type Field = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement

/** The Chinese message for a field's failed check, or "" when it passes. */
export function validityMessage(validity: ValidityState, type: string): string {
  if (validity.valid || validity.customError) return ''
  if (validity.valueMissing) return type === 'checkbox' ? '请勾选此项' : '请填写此字段'
  if (validity.typeMismatch) return type === 'email' ? '请输入有效的邮箱地址' : type === 'url' ? '请输入有效的网址' : '格式不正确'
  if (validity.badInput) return '请输入有效的值'
  if (validity.patternMismatch) return '格式不正确'
  if (validity.tooLong) return '内容太长'
  if (validity.tooShort) return '内容太短'
  if (validity.rangeUnderflow) return '数值太小'
  if (validity.rangeOverflow) return '数值太大'
  if (validity.stepMismatch) return '请输入有效的值'
  return '请检查此字段'
}

function isField(t: EventTarget | null): t is Field {
  return t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || t instanceof HTMLSelectElement
}

const OURS = 'zhValidity'

/** Installs the listeners on a document; returns their removal. */
export function installChineseValidity(doc: Document = document): () => void {
  const onInvalid = (e: Event) => {
    const el = e.target
    if (!isField(el)) return
    // A message the page set itself stays; one this listener set is recomputed.
    if (el.validity.customError && el.dataset[OURS] === undefined) return
    el.setCustomValidity('')
    const text = validityMessage(el.validity, el.type)
    if (!text) return
    el.setCustomValidity(text)
    el.dataset[OURS] = '1'
  }
  const onChange = (e: Event) => {
    const el = e.target
    if (!isField(el) || el.dataset[OURS] === undefined) return
    el.setCustomValidity('')
    delete el.dataset[OURS]
  }
  doc.addEventListener('invalid', onInvalid, true)
  doc.addEventListener('input', onChange, true)
  doc.addEventListener('change', onChange, true)
  return () => {
    doc.removeEventListener('invalid', onInvalid, true)
    doc.removeEventListener('input', onChange, true)
    doc.removeEventListener('change', onChange, true)
  }
}
