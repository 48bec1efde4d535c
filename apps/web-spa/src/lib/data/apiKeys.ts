// API keys (browser mode): the user's keys, and the changes to them, each
// refreshing the list; a revoke refreshes it whether or not it went through.

import { queryOptions, useQuery } from '@tanstack/react-query'
import { useAdapter, type ApiKeyRevealed, type CreateApiKeyInput, type TandrelAdapter } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change, type RefreshContext } from './change'

/** The API keys' queries. */
export const apiKeyQueries = {
  /** The user's API keys. */
  list: (adapter: TandrelAdapter, userId: string) =>
    queryOptions({ queryKey: queryKeys.apiKeys(userId), queryFn: () => adapter.apiKeys.list(userId) }),
}

/** The user's API keys. */
export function useApiKeys(userId: string) {
  return useQuery(apiKeyQueries.list(useAdapter(), userId))
}

const refreshKeys = ({ client, adapter }: RefreshContext, userId: string) =>
  client.invalidateQueries({ queryKey: apiKeyQueries.list(adapter, userId).queryKey })

// API keys are no records of the kinds table: each refreshes the list outside it.
const createKey: Change<[userId: string, input: CreateApiKeyInput], ApiKeyRevealed> = {
  call: (adapter, userId, input) => adapter.apiKeys.create(userId, input),
  writes: [],
  outside: (ctx, userId) => refreshKeys(ctx, userId),
}

const revokeKey: Change<[userId: string, id: string], void> = {
  call: (adapter, userId, id) => adapter.apiKeys.revoke(userId, id),
  writes: [],
  outside: (ctx, userId) => refreshKeys(ctx, userId),
  refreshAfterFailure: true,
}

/** The API keys' changes. */
export const apiKeyChanges = { createKey, revokeKey }

/** Makes a key; the answer holds its text, shown once. */
export const useCreateApiKey = () => useChange(createKey)
/** Revokes a key. */
export const useRevokeApiKey = () => useChange(revokeKey)
