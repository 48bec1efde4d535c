// Pieces shared by the new-project and edit-project forms.

import { startAfterDue } from './projectDates'
import { stageDotStyle } from './projectStageColor'
import { DateTimeInput } from '../../components/DateTimeInput'

/** How the forms read a template's stage list: only for a chosen template, and never stale. */
export const formStageOptions = (template: string | undefined) => ({ enabled: !!template, staleTime: Infinity })

export interface TimeFieldsProps {
  start: string
  due: string
  onStart: (v: string) => void
  onDue: (v: string) => void
}

/** "开始时间" and "截止时间", with the warning while the start lies after the due time. */
export function ProjectTimeFields({ start, due, onStart, onDue }: TimeFieldsProps) {
  return (
    <>
      <div className="field">
        <label className="field__label" htmlFor="project-start">
          开始时间
        </label>
        <DateTimeInput id="project-start" value={start} onChange={(e) => onStart(e.target.value)} />
      </div>
      <div className="field">
        <label className="field__label" htmlFor="project-due">
          截止时间
        </label>
        <DateTimeInput id="project-due" value={due} onChange={(e) => onDue(e.target.value)} />
      </div>
      {startAfterDue(start, due) ? (
        <p className="form-warning" role="status">
          ⚠ 开始时间晚于截止时间，请确认。
        </p>
      ) : null}
    </>
  )
}

/** "当前选择：" with the stage dot. */
export function ChosenStage({ template, stage }: { template: string; stage: string }) {
  if (!stage) return null
  return (
    <p className="field__help">
      当前选择： <span style={stageDotStyle(template, stage)} aria-hidden="true" /> {stage}
    </p>
  )
}

/** A field value as sent: the text, or null when empty. */
export function fieldOrNull(v: string): string | null {
  return v ? v : null
}

/** "项目标题 *", the one required field of both forms. */
export function ProjectTitleField({ value, onChange, autoFocus }: { value: string; onChange: (v: string) => void; autoFocus?: boolean }) {
  return (
    <div className="field">
      <label className="field__label" htmlFor="project-title">
        项目标题 *
      </label>
      <input
        id="project-title"
        className="input"
        required
        autoFocus={autoFocus}
        placeholder="给项目起个名字"
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  )
}

/** The save failure, "取消" and "保存" ("保存中…" while saving). */
export function ProjectFormFooter({ error, saving, canSave, onCancel }: { error: string | null; saving: boolean; canSave: boolean; onCancel: () => void }) {
  return (
    <>
      {error !== null ? (
        <div className="error-banner" role="alert">
          <strong>保存失败</strong>
          <div>{error}</div>
        </div>
      ) : null}
      <div className="form-actions">
        <button type="button" className="btn btn--secondary" onClick={onCancel}>
          取消
        </button>
        <button type="submit" className="btn btn--primary" disabled={!canSave}>
          {saving ? '保存中…' : '保存'}
        </button>
      </div>
    </>
  )
}
