// Filled in by the window and controls of the platform stand-in.
