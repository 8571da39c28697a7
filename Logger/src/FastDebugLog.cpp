// The one flag table of the process, cleared when the library is loaded.
#include "FastDebugLog.h"

LOGGER_API FastDebugLog global_TheOneFastDebugLog;
