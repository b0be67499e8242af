# Warnings of every build of the project's own code. They are errors where the project builds
# itself (scripts/test, CI, scripts/package, the Windows builds and the fuzzers turn the option
# on: the scripts' kit_configure), and stay warnings in a plain build, so that a user's or a
# distribution's compiler with a new warning does not break it.
option(KIT_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
set(KIT_WARNING_FLAGS -Wall -Wextra)
if(KIT_WARNINGS_AS_ERRORS)
    list(APPEND KIT_WARNING_FLAGS -Werror)
endif()
