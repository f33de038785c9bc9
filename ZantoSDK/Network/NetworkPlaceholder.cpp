// Filled in by the HTTP core.
