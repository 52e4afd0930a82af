/*
 * Runs this same test binary as a child process, with and without QUARN_SIMULATE_LOG in its
 * environment, and reads what the child wrote to standard error. The child test plays a short
 * animation when QUARN_LOG_CHILD is set and skips otherwise, so a plain run of the suite does not
 * play it. The parent then looks for the log lines by their exact text.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "QuarnUI/tests/Preview/AnimationFixture.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

namespace quarn {
namespace {

// Run by the test below in a child process: the log switch is read once.
TEST(CutAnimationLogChild, PlaysAWhile) {
    if (!std::getenv("QUARN_LOG_CHILD")) GTEST_SKIP() << "run by CutAnimationLog";
    testing::AnimationHarness h;
    h.load("a", {testing::animationProgram("A", testing::grooveText)});
    h.build();
    h.main.advance(0.6); // the wall clock moves with it
    h.anim.setPlaying(true);
    for (int k = 0; k < 60; ++k) h.main.advance(CutAnimation::tickSeconds);
    h.anim.setPlaying(false);
    h.main.advance(CutAnimation::tickSeconds);
}

QString childStderr(bool withLog) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUARN_LOG_CHILD", "1");
    // The child runs its one test whatever shard of the suite this process is.
    for (const char* sharding : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
        env.remove(sharding);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The environment starts as a copy of this process's own, so the silent run has to remove the
    // variable: one set in the shell would otherwise reach the child and break the check that
    // nothing is logged.
    if (withLog)
        env.insert("QUARN_SIMULATE_LOG", "");
    else
        env.remove("QUARN_SIMULATE_LOG");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=CutAnimationLogChild.*", "--gtest_brief=1"});
    // EXPECT and not ASSERT, because ASSERT returns void and this function returns a string. After
    // a timeout of 60 s the text read so far still goes back to the caller.
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    return QString::fromUtf8(child.readAllStandardError());
}

TEST(CutAnimationLog, LinesGoToStandardErrorOnlyWhenAsked) {
    testing::shellApp();
    const QString on = childStderr(true);
    EXPECT_TRUE(on.contains("QUARN_SIMULATE: load: key changed (first load)\n")) << on.toStdString();
    EXPECT_TRUE(on.contains("QUARN_SIMULATE: playing -> true at t=0.0\n")) << on.toStdString();
    EXPECT_TRUE(on.contains("QUARN_SIMULATE: t=")) << on.toStdString();
    EXPECT_TRUE(on.contains(" playing=1 wall=")) << on.toStdString();
    EXPECT_TRUE(on.contains("QUARN_SIMULATE: clock: not playing\n")) << on.toStdString();
    for (const QString& line : on.split('\n', Qt::SkipEmptyParts))
        if (line.contains("QUARN_SIMULATE")) {
            EXPECT_TRUE(line.startsWith("QUARN_SIMULATE: ")) << line.toStdString();
        }
    const QString off = childStderr(false);
    EXPECT_FALSE(off.contains("QUARN_SIMULATE")) << off.toStdString();
}

} // namespace
} // namespace quarn
