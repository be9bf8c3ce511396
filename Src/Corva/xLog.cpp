#include "xLog.h"
