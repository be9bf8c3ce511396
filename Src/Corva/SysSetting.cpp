#include "SysSetting.h"
