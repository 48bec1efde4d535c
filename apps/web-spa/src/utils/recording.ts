// How a voice recording is named to the service that recognises it.

/**
 * The recording's type as the service command names it: the bare media type
 * ("audio/mp4", "audio/ogg"), or null for WebM, the command's default, and
 * for a recording without a type.
 */
export function recordingMime(type: string): string | null {
  const bare = (type ?? '').split(';')[0].trim().toLowerCase()
  return bare === '' || bare === 'audio/webm' ? null : bare
}
