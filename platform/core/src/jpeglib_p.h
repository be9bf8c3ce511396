// libjpeg's error handling for the JPEG work of jpegblocks.cpp and capturepicture.cpp.
//
// libjpeg reports errors by calling error_exit, which must not return: it jumps back (longjmp) to
// the function that started the work, with the code it was given. That function keeps every C++
// object with a destructor outside the stretch between its setjmp and the libjpeg calls (in its
// caller, reached through a pointer), and no C++ frame with such an object lies between it and
// libjpeg.
#pragma once
#include <QtGlobal>

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>

namespace vpic::detail {

struct CJpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool bWarningsAreErrors = true;
};

// The codes the work's setjmp returns with.
enum JpegJump { kJpegError = 1, kJpegOutputFull = 2, kJpegStopped = 3 };

[[noreturn]] inline void JumpBack(j_common_ptr cinfo, int code)
{
    std::longjmp(reinterpret_cast<CJpegError*>(cinfo->err)->jump, code);
}

[[noreturn]] inline void ErrorExit(j_common_ptr cinfo)
{
    JumpBack(cinfo, kJpegError);
}

// Nothing is printed.
inline void OutputMessage(j_common_ptr) {}

// A warning (corrupt data: a truncated picture, a bad code) ends the work as an error does where
// warnings are errors; elsewhere the work goes on with what libjpeg makes of the data.
inline void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && reinterpret_cast<CJpegError*>(cinfo->err)->bWarningsAreErrors)
        ErrorExit(cinfo);
}

inline void InitError(CJpegError& err, bool bWarningsAreErrors = true)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = &ErrorExit;
    err.pub.emit_message = &EmitMessage;
    err.pub.output_message = &OutputMessage;
    err.bWarningsAreErrors = bWarningsAreErrors;
}

// 32-bit pixels as QImage::Format_RGB32 holds them in memory (the fourth byte 0xFF).
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kJpegPixel32 = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kJpegPixel32 = JCS_EXT_ARGB;
#endif

} // namespace vpic::detail
