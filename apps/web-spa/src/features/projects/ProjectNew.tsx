// The new-project form: title, times, template and the stage to start at.

import { useEffect, useState } from 'react'
import { useNavigate } from 'react-router'
import { PageHeader } from '../../components/PageHeader'
import { useUserId } from '../../lib/data/start'
import { useCreateProject, useProjectStages } from '../../lib/data/projects'
import { errorText } from '../../utils/errors'
import { isImeComposing } from '../../utils/ime'
import { TEMPLATE_LABELS, TEMPLATE_ORDER } from './projectStageColor'
import { ChosenStage, fieldOrNull, formStageOptions, ProjectFormFooter, ProjectTimeFields, ProjectTitleField } from './projectFormParts'
import { projectPath } from './projectPath'
import './Projects.css'
import { useFormCancel, useUnsavedGuard } from '../../hooks/useLeaveGuard'
import { keptText } from '../../hooks/useUnsavedInput'

/** The chosen stage after the list changed: kept when still offered, else the first one. */
export function keepOrFirstStage(stages: readonly string[] | undefined, chosen: string): string {
  if (!stages || stages.length === 0) return ''
  return stages.includes(chosen) ? chosen : stages[0]
}

export default function ProjectNew() {
  const userId = useUserId()
  if (!userId) return <div className="loading-line">正在加载用户…</div>
  return <ProjectNewForm userId={userId} />
}

function ProjectNewForm({ userId }: { userId: string }) {
  const createProject = useCreateProject()
  const navigate = useNavigate()
  const cancel = useFormCancel('/projects')
  const [title, setTitle] = useState('')
  const [start, setStart] = useState('')
  const [due, setDue] = useState('')
  const [template, setTemplate] = useState<string>('general')
  const [stage, setStage] = useState('')
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const leave = useUnsavedGuard(title.trim() !== '' || start !== '' || due !== '', {
    snapshot: () => ({ title, start, due, template, stage }),
    restore: (kept) => {
      setTitle(keptText(kept, 'title') ?? '')
      setStart(keptText(kept, 'start') ?? '')
      setDue(keptText(kept, 'due') ?? '')
      const keptTemplate = keptText(kept, 'template')
      if (keptTemplate) setTemplate(keptTemplate)
      const keptStage = keptText(kept, 'stage')
      if (keptStage) setStage(keptStage)
    },
  })
  const stages = useProjectStages(template, formStageOptions(template))

  useEffect(() => {
    setStage((s) => keepOrFirstStage(stages.data, s))
  }, [stages.data])

  const canSave = !saving && title.trim() !== ''

  async function save() {
    if (!canSave) return
    setSaving(true)
    setError(null)
    try {
      const created = await createProject({
        user_id: userId,
        title: title.trim(),
        template,
        stage: stage || null,
        start_at: fieldOrNull(start),
        due_at: fieldOrNull(due),
      })
      leave.release()
      navigate(projectPath(created.id))
    } catch (e) {
      setError(errorText(e))
      setSaving(false)
    }
  }

  const loadingStages = stages.isPending && !!template
  const stageList = stages.data ?? []
  return (
    <div className="page page--narrow">
      <PageHeader title="新建项目" subtitle="选择一个模板开始管理项目" />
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
        <h2 className="section__title">基本信息</h2>
        <ProjectTitleField value={title} onChange={setTitle} autoFocus />
        <ProjectTimeFields start={start} due={due} onStart={setStart} onDue={setDue} />
        <div className="field">
          <label className="field__label" htmlFor="project-template">
            模板
          </label>
          <select id="project-template" className="select" value={template} onChange={(e) => setTemplate(e.target.value)}>
            {TEMPLATE_ORDER.map((t) => (
              <option key={t} value={t}>
                {TEMPLATE_LABELS[t]}
              </option>
            ))}
          </select>
        </div>
        {stageList.length > 0 ? (
          <div className="stage-flow">
            阶段流程：
            {stageList.map((s, i) => (
              <span key={s} className="stage-flow">
                {i > 0 ? <span aria-hidden="true">→</span> : null}
                <span className="stage-flow__pill">{s}</span>
              </span>
            ))}
          </div>
        ) : null}
        <div className="field">
          <label className="field__label" htmlFor="project-stage">
            起始阶段
          </label>
          <select
            id="project-stage"
            className="select"
            value={stage}
            disabled={loadingStages || stageList.length === 0}
            onChange={(e) => setStage(e.target.value)}
          >
            {stageList.length === 0 ? <option value="">（加载中…）</option> : null}
            {stageList.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
          <ChosenStage template={template} stage={stage} />
        </div>
        <ProjectFormFooter error={error} saving={saving} canSave={canSave} onCancel={cancel} />
      </form>
    </div>
  )
}
