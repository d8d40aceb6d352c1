// Replaced by the status core units.
