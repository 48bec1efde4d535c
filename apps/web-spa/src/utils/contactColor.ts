// A contact's stable background gradient, chosen by a hash of the name.

export const PALETTES: readonly string[] = [
  'linear-gradient(135deg, #6366f1, #3b82f6)',
  'linear-gradient(135deg, #ec4899, #f43f5e)',
  'linear-gradient(135deg, #10b981, #14b8a6)',
  'linear-gradient(135deg, #f59e0b, #ef4444)',
  'linear-gradient(135deg, #8b5cf6, #6366f1)',
  'linear-gradient(135deg, #06b6d4, #3b82f6)',
]

/** h = h × 31 + c over the UTF-16 code units, wrapped to signed 32 bits. */
export function nameHash(name: string): number {
  let h = 0
  for (let i = 0; i < name.length; i++) h = ((h << 5) - h + name.charCodeAt(i)) | 0
  return h
}

export function avatarBg(name: string): string {
  // Math.abs on a double never overflows: -2^31 gives 2^31.
  return PALETTES[Math.abs(nameHash(name ?? '')) % PALETTES.length]
}
