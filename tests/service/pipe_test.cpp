// The pipe of a running `OstrelService debug` as its clients see it: the
// answers of a stopped service, settings, the client check and the request
// size limit.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "tests/service/service_process.h"

namespace ostrel::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr size_t kMaxRequest = 4 * 1024 * 1024;

std::string ServiceVersion() {
  const Finished f = RunProgram(ServiceExe(), {"version"}, ChildEnvironment("", {}), 10s);
  const std::string prefix = "OstrelService ";
  const size_t end = f.out.find(' ', prefix.size());
  return f.out.starts_with(prefix) && end != std::string::npos ? f.out.substr(prefix.size(), end - prefix.size())
                                                              : "<no version line: " + f.out + ">";
}

// `request` padded with blanks to exactly `size` bytes, then a line feed.
std::string Padded(std::string request, size_t size) {
  request.resize(size, ' ');
  return request + "\n";
}

class ServicePipeE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { service_.emplace(root_.path()); }

  // Sends `request` through a copy of the pipe client placed outside the
  // installation folder.
  Finished FromForeignClient(std::string_view request) {
    const std::string foreign = root_.path() + "/foreign/ostrel_pipe_call";
    if (!fs::exists(foreign)) {
      fs::create_directories(fs::path(foreign).parent_path());
      fs::copy_file(PipeCallExe(), foreign);
    }
    return RunProgram(foreign, {PipePathUnder(root_.path())}, ChildEnvironment("", {}), 30s, request);
  }

  TempDir root_;
  std::optional<ServiceRun> service_;
};

TEST_F(ServicePipeE2eTest, StoppedServiceAnswers) {
  struct Case {
    std::string request;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {R"({"method":"isRunning"})", R"({"ok":true,"result":false})"},
      {R"({"method":"Status"})", R"({"ok":false,"code":"unknown_method","message":"unknown method"})"},
      {R"({"method":"logs","params":{"lines":0}})", R"({"ok":false,"code":"bad_request","message":"lines must be positive"})"},
      {R"({"method":"getSettings"})", R"({"ok":true,"result":{"killSwitch":true,"allowLan":true}})"},
      {R"({"method":"activeConfig"})", R"({"ok":true,"result":""})"},
      {R"({"method":"prepare"})", R"({"ok":true,"result":true})"},
      {R"({"method":"start"})", R"({"ok":false,"code":"bad_request","message":"config is required"})"},
      {R"({"method":"start","params":[]})", R"({"ok":false,"code":"bad_request","message":"invalid params"})"},
      {R"({"method":""})", R"({"ok":false,"code":"bad_request","message":"method is required"})"},
      {R"({"method":"installUpdate","params":null})",
       R"({"ok":false,"code":"bad_request","message":"sha256 must be 64 hex digits"})"},
      {R"({"method":"installUpdate"})", R"({"ok":false,"code":"bad_request","message":"invalid params"})"},
      {R"(not json)", R"({"ok":false,"code":"bad_request","message":"invalid JSON request"})"},
      {R"({"method":"isRunning"} trailing text)", R"({"ok":true,"result":false})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service_->Send(c.request + "\n"), c.answer + "\n") << c.request;
  }

  const std::string status = "{\"ok\":true,\"result\":{\"serviceVersion\":\"" + ServiceVersion() +
                             "\",\"coreVersion\":\"1.4.2\",\"state\":\"stopped\",\"killSwitchActive\":false}}\n";
  EXPECT_EQ(service_->Call("status"), status);
  EXPECT_EQ(service_->Call("status", "5"), status) << "params of a method without parameters are never read";
}

TEST_F(ServicePipeE2eTest, SetSettingsChangesOnlyWhatIsGivenAndOutlivesTheRun) {
  const std::string kept = R"({"ok":true,"result":{"killSwitch":true,"allowLan":false}})" "\n";
  EXPECT_EQ(service_->Call("setSettings", R"({"allowLan":false})"), kept);
  EXPECT_EQ(ReadFile(DataDirUnder(root_.path()) + "/settings.json"),
            "{\n  \"killSwitch\": true,\n  \"allowLan\": false\n}\n");
  EXPECT_EQ(service_->Call("getSettings"), kept);
  EXPECT_EQ(service_->Call("setSettings", "{}"), kept);
  EXPECT_THAT(service_->Log(), HasSubstr("settings: kill switch on, lan off"));

  EXPECT_EQ(service_->Stop(), 0);
  service_.reset();
  ServiceRun again(root_.path());
  EXPECT_EQ(again.Call("getSettings"), kept);
}

TEST_F(ServicePipeE2eTest, ForeignClientIsRefusedUntilTheMachineKeyAllowsAnyClient) {
  const std::string request = "{\"method\":\"isRunning\"}\n";
  const std::string served = "{\"ok\":true,\"result\":false}\n";

  // The same program inside the installation folder is served.
  const Finished installed = RunProgram(PipeCallExe(), {PipePathUnder(root_.path())}, ChildEnvironment("", {}), 30s, request);
  EXPECT_EQ(installed.out, served) << installed.err;

  Finished foreign = FromForeignClient(request);
  EXPECT_EQ(foreign.out, "{\"ok\":false,\"code\":\"forbidden_client\",\"message\":\"client is not part of Ostrel\"}\n")
      << foreign.err;
  EXPECT_THAT(service_->Log(), HasSubstr("pipe: rejected client (image ostrel_pipe_call outside install dir)"));

  // Value names are matched without regard to letter case.
  WriteFile(MachineKeyUnder(root_.path()), "{\"allowanyclient\": 1}\n", 0644);
  // The switch is read at most every 5 s.
  EXPECT_TRUE(WaitFor(
      [&] {
        foreign = FromForeignClient(request);
        return foreign.out == served;
      },
      20s, 250ms))
      << "still refused: " << foreign.out << foreign.err;
}

TEST_F(ServicePipeE2eTest, RequestOverFourMebibytesIsRefusedEvenBeforeTheClientCheck) {
  const std::string request = R"({"method":"isRunning"})";
  const std::string tooLarge = "{\"ok\":false,\"code\":\"bad_request\",\"message\":\"message too large\"}\n";

  const Finished foreign = FromForeignClient(Padded(request, kMaxRequest + 1));
  EXPECT_EQ(foreign.out, tooLarge) << foreign.err;
  EXPECT_EQ(service_->Send(Padded(request, kMaxRequest + 1)), tooLarge);

  // Exactly 4 MiB is still one request: served here, and from outside the
  // installation folder refused by the client check, not by its size.
  EXPECT_EQ(service_->Send(Padded(request, kMaxRequest)), "{\"ok\":true,\"result\":false}\n");
  EXPECT_THAT(FromForeignClient(Padded(request, kMaxRequest)).out, HasSubstr("forbidden_client"));
}

}  // namespace
}  // namespace ostrel::e2e
