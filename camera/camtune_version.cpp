// Returns the version text, a string literal callers must not free.
extern "C" const char* CamtuneVersion() { return "0.1.0"; }
