"""Stand-in: the logger cbridge reports failed C calls to (c_status_fail)."""
import logging

kqsdklogger = logging.getLogger("kqsdk")
