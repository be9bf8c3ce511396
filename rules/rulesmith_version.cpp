// Returns a static string under an unmangled C name; callers must not free it.
extern "C" const char* RulesmithVersion() { return "0.1.0"; }
