/// <reference types="vite/client" />
declare const __TANDREL_DEFAULT_SERVER_URL__: string
declare const __TANDREL_LEGACY_SERVER_URL__: string
declare const __TANDREL_API_BASE__: string
