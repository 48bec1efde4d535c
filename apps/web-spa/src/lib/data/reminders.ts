// Reminders: the refresh after a reminder changed outside a page's own
// queries (dismissed from its toast).

import type { QueryClient } from '@tanstack/react-query'

/** After a reminder of the user changed. */
export function refreshReminders(client: QueryClient, userId: string): Promise<unknown> {
  return client.invalidateQueries({ queryKey: ['reminders', userId] })
}
