/** The address of a project's page; `from` is the page to go back to. */
export function projectPath(id: string, from?: string): string {
  const base = `/projects/${encodeURIComponent(id)}`
  return from ? `${base}?from=${encodeURIComponent(from)}` : base
}
