"""Stand-in for the platform package `kq`, for this repository's tests and
examples only (see ../README.md). Not the real package; never install it."""
