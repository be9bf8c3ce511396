// A step that may wait for good on a pipe (opening one waits for its other end) runs on a thread
// of its own under the usual hang guard: should it hang, both ends of the pipe are opened to let
// it go, and the test fails instead of hanging.
#pragma once
#include "wait_for.h"
#include <gtest/gtest.h>
#include <QFile>
#include <QString>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <unistd.h>

namespace vtest {

inline bool WithoutHangingOnPipe(const QString& pipe, const std::function<bool()>& step)
{
    std::future<bool> done = std::async(std::launch::async, step);
    if (done.wait_for(std::chrono::milliseconds(kHangGuardMs)) == std::future_status::ready)
        return done.get();
    ADD_FAILURE() << "hangs on the pipe " << pipe.toStdString();
    const QByteArray path = QFile::encodeName(pipe);
    const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    done.wait();
    for (int fd : {reader, writer})
        if (fd >= 0)
            ::close(fd);
    return false;
}

} // namespace vtest
