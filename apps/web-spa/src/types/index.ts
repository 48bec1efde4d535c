// The record types, the commands' inputs and the adapter's contract.

export * from './records'
export * from './inputs'
export * from './adapter'
