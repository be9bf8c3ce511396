// Texts for the error codes of the device network library.
#pragma once
#include <vplat/wintypes.h>
#include <QString>

// Builds the process-wide table of error texts; building twice changes nothing.
// FALSE only when the table cannot be allocated.
BOOL InitSDKErrorMap();
// The text of an error code; codes the table does not know give "未识别的错误代码 <code>".
// Builds the table first when it is not built.
QString GetSDKErrorText(int errorCode);
// Frees the table at shutdown; a later lookup builds it again.
void ReleaseSDKErrorMap();
