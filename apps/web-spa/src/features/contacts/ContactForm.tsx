// The fields of the new- and edit-contact forms, and what they send.

import type { FormEvent, KeyboardEvent, ReactNode } from 'react'
import { useState } from 'react'
import { EMAIL_INVALID, isEmailAddress } from '../../utils/email'
import { TagPicker } from '../../components/TagPicker'
import { IMPORTANCE_OPTIONS } from './contactImportance'
import { isImeComposing } from '../../utils/ime'
import './ContactForm.css'

export const TEXT_FIELDS = ['nickname', 'name', 'company', 'title', 'address', 'email', 'phone', 'wechat'] as const
export type TextField = (typeof TEXT_FIELDS)[number]

export interface ContactFormState {
  nickname: string
  name: string
  company: string
  title: string
  address: string
  email: string
  phone: string
  wechat: string
  importance: string
  tagIds: string[]
}

export const EMPTY_FORM: ContactFormState = {
  nickname: '',
  name: '',
  company: '',
  title: '',
  address: '',
  email: '',
  phone: '',
  wechat: '',
  importance: 'low',
  tagIds: [],
}

/** The trimmed texts, null for an empty optional one. */
export function formTexts(f: ContactFormState) {
  const opt = (v: string) => (v.trim() === '' ? null : v.trim())
  return {
    nickname: f.nickname.trim(),
    name: opt(f.name),
    company: opt(f.company),
    title: opt(f.title),
    address: opt(f.address),
    email: opt(f.email),
    phone: opt(f.phone),
    wechat: opt(f.wechat),
  }
}

interface FieldSpec {
  key: Exclude<TextField, 'nickname'>
  label: string
  placeholder: string
  type?: 'email' | 'tel'
}

const PAIRS: [FieldSpec, FieldSpec][] = [
  [
    { key: 'name', label: '姓名', placeholder: '真实姓名' },
    { key: 'company', label: '公司', placeholder: '所在公司' },
  ],
  [
    { key: 'title', label: '职位', placeholder: '' },
    { key: 'address', label: '地址', placeholder: '' },
  ],
  [
    { key: 'email', label: '邮箱', placeholder: '', type: 'email' },
    { key: 'phone', label: '电话', placeholder: '', type: 'tel' },
  ],
]

export interface ContactFormProps {
  value: ContactFormState
  onChange: (next: ContactFormState) => void
  onSubmit: () => void
  onCancel: () => void
  saving: boolean
  /** The new-contact form shows hints in its fields; the edit form does not. */
  placeholders: boolean
  error: string | null
  /** Extra controls at the right of the "基本信息" heading. */
  basicActions?: ReactNode
}

export function ContactForm({ value: f, onChange, onSubmit, onCancel, saving, placeholders, error, basicActions }: ContactFormProps) {
  const set = (patch: Partial<ContactFormState>) => onChange({ ...f, ...patch })
  const blank = f.nickname.trim() === ''
  const email = f.email.trim()
  const emailBad = email !== '' && !isEmailAddress(email)
  const [emailShown, setEmailShown] = useState(false)
  const submit = (e: FormEvent) => {
    e.preventDefault()
    if (saving || blank) return
    if (emailBad) {
      setEmailShown(true)
      return
    }
    onSubmit()
  }
  // Enter that confirms an input-method composition never submits.
  const guardIme = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && isImeComposing(e)) e.preventDefault()
  }
  const hint = (text: string) => (placeholders && text ? text : undefined)
  return (
    <form className="contact-form" onSubmit={submit} onKeyDown={guardIme}>
      {error !== null ? (
        <div className="error-banner" role="alert">
          保存失败 {error}
        </div>
      ) : null}
      <section className="section card contact-form__section">
        <div className="section__header">
          <h2 className="section__title">基本信息</h2>
          {basicActions}
        </div>
        <label className="field">
          <span className="field__label">昵称 *</span>
          <input
            className="input"
            required
            autoFocus
            value={f.nickname}
            placeholder={hint('给他/她起个昵称')}
            onChange={(e) => set({ nickname: e.target.value })}
          />
        </label>
        {PAIRS.map((pair) => (
          <div className="grid-2" key={pair[0].key}>
            {pair.map((spec) => (
              <label className="field" key={spec.key}>
                <span className="field__label">{spec.label}</span>
                <input
                  className="input"
                  // An address is checked here rather than by the browser, whose
                  // rule refuses internationalised ones and speaks the system's language.
                  type={spec.type === 'email' ? 'text' : (spec.type ?? 'text')}
                  inputMode={spec.type === 'email' ? 'email' : undefined}
                  autoComplete={spec.type === 'email' ? 'email' : undefined}
                  aria-label={spec.label}
                  aria-invalid={spec.key === 'email' && emailShown && emailBad ? true : undefined}
                  aria-describedby={spec.key === 'email' && emailShown && emailBad ? 'contact-form-email-error' : undefined}
                  value={f[spec.key]}
                  placeholder={hint(spec.placeholder)}
                  onChange={(e) => set({ [spec.key]: e.target.value })}
                  onBlur={spec.key === 'email' ? () => setEmailShown(true) : undefined}
                />
                {spec.key === 'email' && emailShown && emailBad ? (
                  <span className="field__error" id="contact-form-email-error" role="alert">
                    {EMAIL_INVALID}
                  </span>
                ) : null}
              </label>
            ))}
          </div>
        ))}
        <div className="grid-2">
          <label className="field">
            <span className="field__label">微信</span>
            <input className="input" value={f.wechat} onChange={(e) => set({ wechat: e.target.value })} />
          </label>
          <label className="field">
            <span className="field__label">重要性</span>
            <select className="select" value={f.importance} onChange={(e) => set({ importance: e.target.value })}>
              {IMPORTANCE_OPTIONS.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                </option>
              ))}
            </select>
          </label>
        </div>
      </section>
      <section className="section card contact-form__section">
        <div className="section__header">
          <h2 className="section__title">标签</h2>
        </div>
        <TagPicker selectedIds={f.tagIds} onChange={(tagIds) => set({ tagIds })} />
      </section>
      <div className="contact-form__buttons">
        <button type="button" className="btn btn--secondary" onClick={onCancel}>
          取消
        </button>
        <button type="submit" className="btn btn--primary" disabled={saving || blank}>
          {saving ? '保存中…' : '保存'}
        </button>
      </div>
    </form>
  )
}
