// Replaced by the calculator and settings sources.
