/*
 * Tests installing and removing the service against a simulated service manager rooted in a
 * temporary directory. The cases are a fresh install that ends up running, a second install with a
 * new executable that updates it in place, uninstalling twice, a unit whose start fails, and a
 * data directory that is a symbolic link.
 */
#include "service/host/registration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/testing/temp_dir.h"

namespace ostrel::host {
namespace {

namespace fs = std::filesystem;
using platform::svcmgr::State;

class Registration : public ::testing::Test {
 protected:
  ConnectFn Connect() {
    // Each call makes a new connection to the simulated manager under root_, because InstallWith
    // takes a way to connect rather than an open connection.
    return [this] { return platform::svcmgr::Connect(root_); };
  }
  ostrel::testing::TempDir tmp_{"ostrel-reg"};
  std::string root_ = tmp_.path(), dir_ = root_ + "/var/lib/ostrel";
};

TEST_F(Registration, InstallUpdateInPlaceAndUninstall) {
  ASSERT_TRUE(InstallWith(Connect(), "/opt/ostrel/OstrelService", dir_));
  auto scm = *platform::svcmgr::Connect(root_);
  auto svc = *scm->Open(kServiceName);
  EXPECT_EQ(*svc->Query(), State::Running);
  EXPECT_EQ(svc->Config()->description, "Keeps the Ostrel tunnel");

  // Installing again stops, rewrites and starts the running service.
  ASSERT_TRUE(InstallWith(Connect(), "/opt/ostrel2/OstrelService", dir_));
  // The handle opened before the reinstall reads the new executable path and still reports
  // Running.
  EXPECT_EQ(svc->Config()->exePath, "/opt/ostrel2/OstrelService");
  EXPECT_EQ(*svc->Query(), State::Running);

  std::vector<std::string> printed;
  ASSERT_TRUE(UninstallWith(*scm, [&](const std::string& l) { printed.push_back(l); }));
  EXPECT_FALSE(scm->Open(kServiceName));
  // A clean uninstall sends nothing to the print callback.
  EXPECT_TRUE(printed.empty());
  // Not registered: still a success.
  EXPECT_TRUE(UninstallWith(*scm, [&](const std::string& l) { printed.push_back(l); }));
}

TEST_F(Registration, ServiceThatStopsRightAfterStart) {
  fs::create_directories(root_ + "/run/ostrel/sim/systemd");
  // This file makes the simulated unit fail its start, which InstallWith must report as the error
  // checked below.
  std::ofstream(root_ + "/run/ostrel/sim/systemd/ostrel.service.start-fails") << "";
  auto s = InstallWith(Connect(), "/opt/ostrel/OstrelService", dir_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "service stopped right after start; see %ProgramData%\\Ostrel\\service.log");
}

TEST_F(Registration, LinkedDataDirectoryGetsTheAdvice) {
  fs::create_directories(root_ + "/var/lib");
  fs::create_directory(root_ + "/elsewhere");
  // dir_ becomes a link to another directory, which InstallWith must refuse with advice naming the
  // path.
  fs::create_directory_symlink(root_ + "/elsewhere", dir_);
  auto s = InstallWith(Connect(), "/opt/ostrel/OstrelService", dir_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), dir_ + ": not a protected Ostrel data directory: it is a junction or link; delete " +
                                  dir_ + " and install again");
  // The refusal comes before any unit file is written.
  EXPECT_FALSE(fs::exists(root_ + "/etc/systemd/system/ostrel.service"));
}

}  // namespace
}  // namespace ostrel::host
