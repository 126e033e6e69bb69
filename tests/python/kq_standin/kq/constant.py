"""Stand-in: the success status of the C API, as the platform package has it."""
CSDK_OPERATE_SUCCESS = 0
