// What the window says when the data file did not open at start: what is
// wrong and what to do, in words, from the backend's reason and the file's
// path (its English failure text is never shown).

export interface StartupProblemWords {
  title: string
  /** What to do about it. */
  todo: string
  /** The program goes on by itself once the cause is gone (the file let go by another program). */
  waits: boolean
}

/** The folder of a file's path ("" for a bare name). */
export function folderOf(path: string): string {
  const cut = path.lastIndexOf('/')
  return cut > 0 ? path.slice(0, cut) : cut === 0 ? '/' : ''
}

export function startupProblemWords(problem: string | null | undefined, path: string): StartupProblemWords {
  const folder = folderOf(path) || '数据文件夹'
  switch (problem) {
    case 'damaged':
      return {
        title: '数据文件已损坏，无法打开',
        todo: '请从备份恢复：关闭 Tandrel，把这个文件移到别处留作副本，重新启动后在「设置 → 备份 / 恢复」中导入最近一次「导出全部数据」的文件。',
        waits: false,
      }
    case 'read_only':
      return {
        title: '数据文件夹无法写入',
        todo: `请检查文件夹 ${folder} 的权限：Tandrel 需要能在其中读写文件。改好后重新启动 Tandrel。`,
        waits: false,
      }
    case 'locked':
      return {
        title: '数据文件正被另一个程序占用',
        todo: '请关闭正在使用它的另一个程序（另一个 Tandrel、数据库工具或同步软件）。文件一被放开，Tandrel 会自动继续。',
        waits: true,
      }
    case 'disk_full':
      return {
        title: '磁盘已满，无法打开数据文件',
        todo: `请在文件夹 ${folder} 所在的磁盘上腾出空间，然后重新启动 Tandrel。`,
        waits: false,
      }
    default:
      return {
        title: '无法打开数据文件',
        todo: `请确认文件夹 ${folder} 存在且可以读写，然后重新启动 Tandrel；如果仍然失败，请从备份恢复。`,
        waits: false,
      }
  }
}
