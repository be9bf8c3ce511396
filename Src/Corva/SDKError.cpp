#include "SDKError.h"
