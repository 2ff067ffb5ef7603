// Moved to text/table.h; kept until the detectors include that.
#include "text/table.h"
