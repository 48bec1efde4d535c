// Pieces shared by the event and action forms: the user's live projects as
// picker options, the linked-project card, the save-failure banner and the
// frame both forms draw their own fields in.

import { useState, type FormEvent, type ReactNode } from 'react'
import { Link } from 'react-router'
import type { Project } from '../../lib/adapter'
import { PROJECT_PICKER_DELAY_MS, useProjectChoices } from '../../lib/data/projects'
import { useDebouncedValue } from '../../hooks/useDebouncedValue'
import { PageHeader } from '../../components/PageHeader'
import { PickerEmptyState } from '../../components/PickerEmptyState'
import { SearchablePicker, type PickerOption } from '../../components/SearchablePicker'
import './workForms.css'

export function projectOptions(projects: readonly Project[] | undefined): PickerOption[] {
  return (projects ?? []).map((p) => ({ id: p.id, label: p.title, sublabel: p.stage }))
}

/** The chosen project's card: badge, title linking to the project, stage. */
export function LinkedProjectCard({ project, from }: { project: Pick<Project, 'id' | 'title' | 'stage'>; from: string }) {
  return (
    <div className="card linked-project" aria-label="关联项目">
      <span className="linked-project__badge" style={{ background: '#eef2ff', color: '#4338ca' }}>
        📁 项目
      </span>{' '}
      <Link to={`/projects/${encodeURIComponent(project.id)}?from=${encodeURIComponent(from)}`}>{project.title}</Link>
      {project.stage ? <span className="linked-project__stage"> · {project.stage}</span> : null}
    </div>
  )
}

/** "保存失败" in bold with the failure's text below it. */
export function SaveErrorBanner({ text }: { text: string }) {
  return (
    <div className="error-banner" role="alert">
      <strong>保存失败</strong>
      <div>{text}</div>
    </div>
  )
}

/** "关联项目": the user's live projects, each with its stage below, found by the backend beyond the first 500. */
export function ProjectPickerField({ userId, value, onChange }: { userId: string; value: string; onChange: (id: string) => void }) {
  const [text, setText] = useState('')
  const choices = useProjectChoices(userId, useDebouncedValue(text, PROJECT_PICKER_DELAY_MS), value)
  return (
    <div className="field">
      <span className="field__label">关联项目</span>
      <SearchablePicker
        aria-label="关联项目"
        value={value}
        onChange={onChange}
        options={projectOptions(choices.projects)}
        onQueryChange={setText}
        placeholder="搜索项目…"
        emptyText="没有匹配的项目"
        emptyState={choices.empty && choices.projects.length === 0 ? <PickerEmptyState kind="project" /> : undefined}
      />
    </div>
  )
}

/** One labelled cell of a detail page's grid. */
export function DetailCell({ label, children, full }: { label: string; children: ReactNode; full?: boolean }) {
  return (
    <div className={full ? 'detail-cell detail-cell--full' : 'detail-cell'}>
      <div className="detail-cell__label">{label}</div>
      <div>{children}</div>
    </div>
  )
}

interface WorkFormFrameProps {
  title: string
  subtitle?: string
  /** Said above the form, before a failure (the record deleted elsewhere while it stayed open). */
  notice?: ReactNode
  error: string | null
  linked: Pick<Project, 'id' | 'title' | 'stage'> | null | undefined
  back: string
  onSubmit: (e: FormEvent) => void
  /** The record's title field, always first under "基本信息". */
  recordTitle: string
  titlePlaceholder?: string
  onRecordTitle: (v: string) => void
  saving: boolean
  canSave: boolean
  onCancel: () => void
  children: ReactNode
}

/**
 * The page around an event or action form: header, the failure banner, the
 * linked project's card, then the form with its title field first, the
 * caller's fields and "取消"/"保存" last.
 */
export function WorkFormFrame(props: WorkFormFrameProps) {
  const { title, subtitle, error, linked, back, onSubmit, saving, canSave, onCancel } = props
  return (
    <div className="page">
      <PageHeader title={title} subtitle={subtitle} />
      {props.notice}
      {error !== null && <SaveErrorBanner text={error} />}
      {linked && <LinkedProjectCard project={linked} from={back} />}
      <form className="card work-form" onSubmit={onSubmit} aria-label={title}>
        <div className="section__title" style={{ marginBottom: 12 }}>
          基本信息
        </div>
        <label className="field">
          <span className="field__label">标题 *</span>
          <input
            className="input"
            required
            autoFocus
            value={props.recordTitle}
            placeholder={props.titlePlaceholder}
            onChange={(e) => props.onRecordTitle(e.target.value)}
          />
        </label>
        {props.children}
        <div className="work-form__actions">
          <button type="button" className="btn btn--secondary" onClick={onCancel}>
            取消
          </button>
          <button type="submit" className="btn btn--primary" disabled={saving || !canSave}>
            {saving ? '保存中…' : '保存'}
          </button>
        </div>
      </form>
    </div>
  )
}
