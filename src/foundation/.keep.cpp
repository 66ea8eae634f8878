// Keeps the foundation library non-empty while its folder fills.
