// A program whose reader has gone learns it from the write, and lives on to stop in order.
#include <cerrno>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/BrokenPipes.h"

TEST(BrokenPipes, AWriteToAConnectionWhoseOtherEndWentFailsWithEpipeInsteadOfEndingTheProgram) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // In a child, so that the test program's own signal handling stays as it was.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dovrel::ignoreBrokenPipes();
        const char byte = 'x';
        const bool epipe = ::write(ends[1], &byte, 1) == -1 && errno == EPIPE;
        ::_exit(epipe ? 0 : 1);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
