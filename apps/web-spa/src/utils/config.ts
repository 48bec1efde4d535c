// Constants of the web interface itself.

/** The program's version (the build's project version), sent in the page's installation ping. */
export const APP_VERSION: string = __TANDREL_VERSION__

/** The cloud service's default origin: the same build setting the backend uses. */
export const DEFAULT_SERVER_URL: string = __TANDREL_DEFAULT_SERVER_URL__

/** An older default origin that stored settings may still hold; replaced on read. */
export const LEGACY_SERVER_URL: string = __TANDREL_LEGACY_SERVER_URL__

/**
 * Browser mode's REST base, fixed at build time; empty means the page's own
 * origin.  Never used inside the desktop shell.
 */
export const API_BASE: string = __TANDREL_API_BASE__
