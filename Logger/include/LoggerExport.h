// Export macro of the Logger shared library: everything else in it is hidden.
#pragma once

#if defined(LOGGER_BUILDING_LIBRARY)
#define LOGGER_API __attribute__((visibility("default")))
#else
#define LOGGER_API
#endif
