// What the start after an import cut short says of it: the frame shows it
// as a toast, so it stands apart from the backup engine the settings page
// loads.

/** What the start after an import cut short says of it. */
export function cutShortText(notice: { done: number; total: number }): string {
  return `上次导入未完成：已导入 ${notice.done}/${notice.total} 条`
}
