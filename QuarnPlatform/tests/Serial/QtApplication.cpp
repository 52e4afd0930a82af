#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

// Task queues run Qt event loops on their threads, which need an application object.
class QtApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "PlatformSerialTests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QCoreApplication> app_;
};

const auto* const serialTestsApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
