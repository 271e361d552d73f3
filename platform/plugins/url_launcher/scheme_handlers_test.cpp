/*
 * Checks HasAssociatedApplication against a throwaway desktop layout. Each case may write one
 * association file under a temporary config or apps folder, may add mail.desktop under apps, and
 * then asks whether x-scheme-handler/mailto has a program. The expected answers show what counts:
 * a listed entry counts only when its desktop file exists in the apps folder, and only in a
 * defaults, added-associations or cache section for the exact type. An entry reached through a
 * path leading out of the folder does not count.
 */
#include "platform/plugins/url_launcher/scheme_handlers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/testing/temp_dir.h"

namespace ostrel::platform::plugins {
namespace {

// Creates any missing parent folders first, so a case can name a file under a folder that does not
// exist yet.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(SchemeHandlersTest, AnAssociationCountsOnlyWithItsDesktopEntry) {
  const struct {
    const char* name;
    const char* file;  // under the folder named below
    const char* text;
    bool entry;  // mail.desktop exists
    bool expected;
  } cases[] = {
      {"nothing", nullptr, nullptr, true, false},
      {"a default", "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=mail.desktop;\n", true, true},
      {"a default without its entry", "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n",
       false, false},
      {"an added association", "apps/mimeapps.list", "[Added Associations]\nx-scheme-handler/mailto=other;mail.desktop\n",
       true, true},
      {"another section", "config/mimeapps.list", "[Removed Associations]\nx-scheme-handler/mailto=mail.desktop\n", true,
       false},
      {"another type", "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=mail.desktop\n", true, false},
      {"the cache", "apps/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/mailto=mail.desktop;\n", true, true},
      {"a path out of the folder", "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=../mail.desktop\n",
       true, false},
  };
  for (const auto& c : cases) {
    // A fresh temporary root for each case keeps one case's files out of the next.
    ostrel::testing::TempDir root("scheme-handlers");
    const std::filesystem::path base = root.path();
    if (c.file) Write(base / c.file, c.text);
    if (c.entry) Write(base / "apps" / "mail.desktop", "[Desktop Entry]\nName=Mail\n");
    // The first list names this case's config folder and the second its apps folder, which is also
    // where mail.desktop is written.
    const AssociationFolders folders{{QString::fromStdString((base / "config").string())},
                                     {QString::fromStdString((base / "apps").string())}};
    EXPECT_EQ(HasAssociatedApplication("x-scheme-handler/mailto", folders), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ostrel::platform::plugins
