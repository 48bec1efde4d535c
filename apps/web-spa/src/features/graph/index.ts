// What other features use of the graph: the tab a detail page shows.
export { GraphTab, isGraphTabActive } from './GraphTab'
