// The securing job.
#include "SecuringJob.h"
