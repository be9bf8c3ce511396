// Returns a string literal, which the caller must not free.
extern "C" const char* VPlatformVersion() { return "0.1.0"; }
