#include "UtilFunction.h"
