// Filled in by the shared widgets.
