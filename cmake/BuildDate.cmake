# The build date of the version record, in UTC: the time the build is configured, or the time that
# SOURCE_DATE_EPOCH gives when it is set, so that a reproducible build stamps its sources' date.
# Run with `cmake -P` it prints the date.
string(TIMESTAMP ZK_BUILD_DATE "%Y-%m-%dT%H:%M:%S" UTC)
if(CMAKE_SCRIPT_MODE_FILE)
  message(NOTICE "${ZK_BUILD_DATE}")
endif()
