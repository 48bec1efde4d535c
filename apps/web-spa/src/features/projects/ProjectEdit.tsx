// The edit-project form: title, times and the stage ("保持不变" keeps it).
// Each is sent only when the user changed it from what the form was filled
// with, so an untouched stored value is never cleared or rewritten, nor
// what a sync pass brought while the form stayed open.

import { useEffect, useState } from 'react'
import { useNavigate, useParams } from 'react-router'
import { PageHeader } from '../../components/PageHeader'
import type { Project, UpdateProjectInput } from '../../lib/adapter'
import { useProject, useProjectStages, useUpdateProject } from '../../lib/data/projects'
import { saveErrorText } from '../../utils/errors'
import { isImeComposing } from '../../utils/ime'
import { projectFieldValue } from './projectDates'
import { ChosenStage, fieldOrNull, formStageOptions, ProjectFormFooter, ProjectTimeFields, ProjectTitleField } from './projectFormParts'
import { projectPath } from './projectPath'
import './Projects.css'
import { GoneWhileOpen, LoadFailure } from '../../components/LoadFailure'
import { changedFrom, useFormCancel, useUnsavedGuard } from '../../hooks/useLeaveGuard'
import { keptText } from '../../hooks/useUnsavedInput'

/** The update for the form's state against the project the form was filled with; null when nothing changed. */
export function projectUpdate(
  project: Project,
  form: { title: string; stage: string; start: string; due: string },
): UpdateProjectInput | null {
  const input: UpdateProjectInput = { id: project.id }
  if (form.title.trim() !== project.title.trim()) input.title = form.title.trim()
  if (form.stage !== '' && form.stage !== project.stage) input.stage = form.stage
  if (form.start !== projectFieldValue(project.start_at)) input.start_at = fieldOrNull(form.start)
  if (form.due !== projectFieldValue(project.due_at)) input.due_at = fieldOrNull(form.due)
  return Object.keys(input).length > 1 ? input : null
}

export default function ProjectEdit() {
  const { id = '' } = useParams()
  // Read again on every visit, so the form never fills from an older cached copy.
  const project = useProject(id, { refetchOnMount: 'always' })
  if (project.isError && !project.data) return <LoadFailure error={project.error} kind="项目" back="/projects" backLabel="返回项目" />
  if (!project.data || !(project.isFetchedAfterMount || project.isError)) return <p className="loading-line">加载中</p>
  return <ProjectEditForm key={project.data.id} loaded={project.data} gone={project.isError ? project.error : null} />
}

function ProjectEditForm({ loaded, gone }: { loaded: Project; gone: unknown }) {
  // Filled once from the project the page loaded; later refetches leave the
  // typing alone, and a save sends what differs from this.
  const [project] = useState(loaded)
  const updateProject = useUpdateProject()
  const navigate = useNavigate()
  const cancel = useFormCancel(projectPath(project.id))
  const [title, setTitle] = useState(project.title)
  const [start, setStart] = useState(() => projectFieldValue(project.start_at))
  const [due, setDue] = useState(() => projectFieldValue(project.due_at))
  const [stage, setStage] = useState(project.stage)
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const leave = useUnsavedGuard(
    changedFrom([project.title, projectFieldValue(project.start_at), projectFieldValue(project.due_at)], [title, start, due]) ||
      (stage !== project.stage && stage !== ''),
    {
      snapshot: () => ({ title, start, due, stage }),
      base: () => ({ title: project.title, start: projectFieldValue(project.start_at), due: projectFieldValue(project.due_at), stage: project.stage }),
      restore: (kept) => {
        setTitle(keptText(kept, 'title') ?? project.title)
        setStart(keptText(kept, 'start') ?? projectFieldValue(project.start_at))
        setDue(keptText(kept, 'due') ?? projectFieldValue(project.due_at))
        setStage(keptText(kept, 'stage') ?? project.stage)
      },
    },
  )
  const stages = useProjectStages(project.template, formStageOptions(project.template))
  const stageList = stages.data ?? []

  useEffect(() => {
    document.getElementById('project-title')?.focus()
  }, [])
  // A stored stage its template does not offer cannot be kept by sending it back.
  useEffect(() => {
    if (stages.data && !stages.data.includes(project.stage)) setStage((s) => (s === project.stage ? '' : s))
  }, [stages.data, project.stage])

  const canSave = !saving && title.trim() !== ''
  async function save() {
    if (!canSave) return
    setSaving(true)
    setError(null)
    try {
      const input = projectUpdate(project, { title, stage, start, due })
      if (input) await updateProject(input)
      leave.release()
      navigate(projectPath(project.id))
    } catch (e) {
      setError(saveErrorText(e))
      setSaving(false)
    }
  }

  return (
    <div className="page page--narrow">
      <PageHeader title="编辑项目" />
      {gone !== null ? <GoneWhileOpen kind="项目" error={gone} /> : null}
      <form
        className="card"
        onSubmit={(e) => {
          e.preventDefault()
          void save()
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && isImeComposing(e)) e.preventDefault()
        }}
      >
        <ProjectTitleField value={title} onChange={setTitle} />
        <ProjectTimeFields start={start} due={due} onStart={setStart} onDue={setDue} />
        <div className="field">
          <label className="field__label" htmlFor="project-stage">
            当前阶段
          </label>
          <select
            id="project-stage"
            className="select"
            value={stage}
            disabled={stages.isPending}
            onChange={(e) => setStage(e.target.value)}
          >
            <option value="">保持不变</option>
            {stageList.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
          <ChosenStage template={project.template} stage={stage} />
        </div>
        <ProjectFormFooter error={error} saving={saving} canSave={canSave} onCancel={cancel} />
      </form>
    </div>
  )
}
