import { describe, expect, it } from 'vitest'
import { isEmailAddress } from '../../src/utils/email'
import { installChineseValidity, validityMessage } from '../../src/utils/validityMessages'

describe('e-mail addresses', () => {
  it.each([
    ['lin@example.com', true],
    ['张三@例子.中国', true],
    ['josé@correo.es', true],
    ['user+tag@sub.example.co.uk', true],
    ['用户@example.com', true],
    ['', false],
    ['lin', false],
    ['lin@', false],
    ['@example.com', false],
    ['lin@example', false],
    ['lin @example.com', false],
    ['lin@exa mple.com', false],
    ['lin@@example.com', false],
    ['lin@example..com', false],
    ['.lin@example.com', false],
    ['lin@-example.com', false],
  ])('%s → %s', (text, ok) => {
    expect(isEmailAddress(text)).toBe(ok)
  })
})

describe('the browser form messages in Chinese', () => {
  const v = (over: Partial<ValidityState>) => ({ valid: false, customError: false, ...over }) as ValidityState
  it.each([
    [v({ valueMissing: true }), 'text', '请填写此字段'],
    [v({ valueMissing: true }), 'checkbox', '请勾选此项'],
    [v({ typeMismatch: true }), 'email', '请输入有效的邮箱地址'],
    [v({ typeMismatch: true }), 'url', '请输入有效的网址'],
    [v({ badInput: true }), 'date', '请输入有效的值'],
    [v({ rangeOverflow: true }), 'number', '数值太大'],
    [v({ valid: true }), 'text', ''],
  ])('%o on %s → %s', (validity, type, text) => {
    expect(validityMessage(validity, type)).toBe(text)
  })

  it('gives an empty required field the Chinese message, clears it on input, and leaves a page message alone', () => {
    const remove = installChineseValidity(document)
    const form = document.createElement('form')
    const field = document.createElement('input')
    field.required = true
    const own = document.createElement('input')
    own.setCustomValidity('昵称已被占用')
    form.append(field, own)
    document.body.append(form)
    try {
      form.checkValidity()
      expect(field.validationMessage).toBe('请填写此字段')
      expect(own.validationMessage).toBe('昵称已被占用')
      field.value = '林'
      field.dispatchEvent(new Event('input', { bubbles: true }))
      expect(field.validity.valid).toBe(true)
    } finally {
      remove()
      form.remove()
    }
  })
})
