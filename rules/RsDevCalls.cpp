#include "RsDevCalls.h"
#include "telvane.h"

#include <dlfcn.h>

namespace {
// Calls the device library by name; a call the library does not offer fails with "not supported".
thread_local std::uint32_t t_localError = 0;
thread_local bool t_useLocal = false;

template <class Fn>
Fn Lookup(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

int Unsupported()
{
    t_useLocal = true;
    t_localError = ZOLT_ERR_NOSUPPORT;
    return 0;
}

template <class R>
R Track(R r)
{
    t_useLocal = false;
    return r;
}
} // namespace

namespace rsdev {

int GetDeviceAbility(std::int32_t login, std::uint32_t type, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize)
{
    using Fn = int (*)(std::int32_t, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t);
    static Fn fn = Lookup<Fn>("ZOLT_GetDeviceAbility");
    return fn ? Track(fn(login, type, in, inSize, out, outSize)) : Unsupported();
}

int GetVCAVersion(std::int32_t login, std::int32_t channel, void* version)
{
    using Fn = int (*)(std::int32_t, std::int32_t, void*);
    static Fn fn = Lookup<Fn>("ZOLT_GetVCAVersion");
    return fn ? Track(fn(login, channel, version)) : Unsupported();
}

int PTZControlWithSpeed(std::int32_t login, std::int32_t channel, std::uint32_t command, std::uint32_t stop,
                        std::uint32_t speed)
{
    using Fn = int (*)(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t);
    static Fn fn = Lookup<Fn>("ZOLT_PTZControlWithSpeed_Other");
    return fn ? Track(fn(login, channel, command, stop, speed)) : Unsupported();
}

int MatrixGetSubSystemInfo(std::int32_t login, void* info)
{
    using Fn = int (*)(std::int32_t, void*);
    static Fn fn = Lookup<Fn>("ZOLT_MatrixGetSubSystemInfo_V40");
    return fn ? Track(fn(login, info)) : Unsupported();
}

int RestartLib(std::int32_t login, std::int32_t channel)
{
    using Fn = int (*)(std::int32_t, std::int32_t);
    static Fn fn = Lookup<Fn>("QUORV_RestartLib");
    return fn ? Track(fn(login, channel)) : Unsupported();
}

std::uint32_t LastError()
{
    return t_useLocal ? t_localError : ZOLT_GetLastError();
}

} // namespace rsdev
