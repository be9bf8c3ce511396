// Under a file-size limit, a write past it fails with EFBIG instead of ending the process.
#include <vplat/termination.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(FileSizeLimit, AWritePastTheLimitFailsInsteadOfEndingTheProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = dir.filePath(QStringLiteral("big.bin")).toLocal8Bit();
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &before), 0);

    // A child process does what the program does at its start, then writes past its limit; only
    // async-signal-safe calls after the fork. Exit codes: 0 the write failed with EFBIG, 1 it
    // did not fail, 2 it failed otherwise; a signal ends it when the limit kills.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        vterm::IgnoreFileSizeSignal();
        const struct rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        static char block[8192];
        ssize_t n = ::write(fd, block, sizeof block); // stops at the limit
        if (n == 4096)
            n = ::write(fd, block, sizeof block);
        ::_exit(n >= 0 ? 1 : errno == EFBIG ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // This process's own disposition was not touched by the test.
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

} // namespace
