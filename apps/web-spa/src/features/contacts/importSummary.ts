// The import's closing alert, and the size limit checked before a file is read.

import { errorText } from '../../utils/errors'

export const MAX_IMPORT_BYTES = 20 * 1024 * 1024

export const TOO_LARGE_ALERT = '文件过大（超过 20 MB），请拆分后再导入。'
export const NO_RECORDS_ALERT = '未解析到任何联系人。请检查文件格式（CSV / vCard）或确认表头包含「昵称」列。'

/** "导入完成：…" with, after failures, the three most frequent reasons. */
export function importSummary(outcomes: readonly PromiseSettledResult<unknown>[]): string {
  const failures = outcomes.filter((o): o is PromiseRejectedResult => o.status === 'rejected')
  const ok = outcomes.length - failures.length
  if (failures.length === 0) return `导入完成：成功 ${ok} 个联系人。`
  const counts = new Map<string, number>()
  for (const f of failures) {
    const text = errorText(f.reason)
    counts.set(text, (counts.get(text) ?? 0) + 1)
  }
  // Most frequent first; equal counts keep the order of first appearance.
  const top = [...counts.entries()].sort((a, b) => b[1] - a[1]).slice(0, 3)
  return [
    `导入完成：成功 ${ok} / 失败 ${failures.length}。`,
    '失败原因：',
    ...top.map(([text, k]) => `· ${text}（${k} 个）`),
  ].join('\n')
}
