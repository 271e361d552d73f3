/*
 * Checks, table by table, how a listDevices answer is read into a DeviceList, which device counts
 * as current, how a row's icon, title and colour are chosen, and the text form of each removal
 * outcome. The English catalogue supplies the fallback titles that nameless devices get.
 */
#include "ui/devices/device_list.h"

#include <gtest/gtest.h>

#include "ui/l10n/app_localizations.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

// Each call looks the English catalogue up anew; the titles "This device" and "Devices" expected
// below come from it.
const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }

TEST(DeviceListTest, AnswersAreReadAsTheListSays) {
  struct Case {
    const char* answer;
    std::vector<DeviceRecord> devices;
    qint64 limit;
    bool limitGiven;
    QString tier;
    bool tierGiven;
  };
  // Worked rows: a `limit` of 2.9 reads as 2 and counts as given, a text "5" counts as absent, and
  // 1e300 is expected as qint64(9.2e18). A `tier` that is not text falls back to "free" as not
  // given. A `devices` that is an object, or an answer that is an array, yields no devices at all.
  const Case cases[] = {
      {R"({"limit":3,"tier":"pro"})", {}, 3, true, "pro", true},
      {R"({"devices":[]})", {}, 1, false, "free", false},
      {R"({"devices":[],"limit":2.9,"tier":7})", {}, 2, true, "free", false},
      {R"({"devices":[],"limit":"5"})", {}, 1, false, "free", false},
      {R"({"devices":[],"limit":1e300})", {}, qint64(9.2e18), true, "free", false},
      {R"({"devices":[1,"x",null,{"device_id":"a"},[],{"device_id":"b","name":"  Phone ","active":true}]})",
       {{"a", std::nullopt, false, false}, {"b", "Phone", true, false}},
       1, false, "free", false},
      // active and current only for the JSON boolean true; a blank name is none; a numeric id as text.
      {R"({"devices":[{"device_id":12,"name":"   ","active":"true","current":1},{"name":"x","current":true}]})",
       {{"12", std::nullopt, false, false}, {"", "x", false, true}},
       1, false, "free", false},
      {R"({"devices":{"a":{}}})", {}, 1, false, "free", false},
      {R"([{"device_id":"a"}])", {}, 1, false, "free", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Every field is compared on its own, so a failure names the one that differs under the
    // answer's trace.
    const DeviceList list = readDeviceList(Json::parse(c.answer));
    EXPECT_EQ(list.devices, c.devices);
    EXPECT_EQ(list.limit, c.limit);
    EXPECT_EQ(list.limitGiven, c.limitGiven);
    EXPECT_EQ(list.tier, c.tier);
    EXPECT_EQ(list.tierGiven, c.tierGiven);
  }
}

TEST(DeviceListTest, CurrentDeviceIsTheFirstMarkedOne) {
  // Two devices are marked current here; "b" comes first in the backend's order and must win over
  // "c".
  const DeviceList list = readDeviceList(Json::parse(
      R"({"devices":[{"device_id":"a"},{"device_id":"b","current":true},{"device_id":"c","current":true}]})"));
  ASSERT_NE(list.currentDevice(), nullptr);
  EXPECT_EQ(list.currentDevice()->deviceId, "b");
  EXPECT_EQ(readDeviceList(Json::parse(R"({"devices":[{"device_id":"a"}]})")).currentDevice(), nullptr);
}

TEST(DeviceListTest, IconTitleAndColourOfARow) {
  struct Case {
    DeviceRecord device;
    Icon icon;
    QString title;
  };
  // The "Windows" test is case-sensitive on the start of the name, so "windows box" and "WINDOWS"
  // fall through to the phone or generic icon. A Windows name beats the current flag (second row).
  // A markup name is returned as written.
  const Case cases[] = {
      {{"a", "Windows 11 laptop", true, false}, Icon::laptop, "Windows 11 laptop"},
      {{"a", "Windows 11 laptop", false, true}, Icon::laptop, "Windows 11 laptop"},
      {{"a", "windows box", true, true}, Icon::phone, "windows box"},
      {{"a", "windows box", true, false}, Icon::device, "windows box"},
      {{"a", "WINDOWS", false, false}, Icon::device, "WINDOWS"},
      {{"a", std::nullopt, true, true}, Icon::phone, "This device"},
      {{"a", std::nullopt, true, false}, Icon::device, "Devices"},
      {{"a", "<b>x</b>", true, false}, Icon::device, "<b>x</b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    EXPECT_EQ(deviceIcon(c.device), c.icon);
    EXPECT_EQ(deviceTitle(c.device, english()), c.title);
    // The colour depends on `active` alone, so each row is checked against the same rule rather
    // than a column of its own.
    EXPECT_EQ(deviceIconColour(c.device), c.device.active ? QRgb(0xFF19B895) : QRgb(0xFFA8BBC9));
  }
}

TEST(DeviceListTest, OutcomeNames) {
  EXPECT_EQ(toString(DeviceDeleteOutcome::deleted), "DeviceDeleteOutcome.deleted");
  EXPECT_EQ(toString(DeviceDeleteOutcome::failed), "DeviceDeleteOutcome.failed");
  EXPECT_EQ(toString(DeviceDeleteOutcome::staleSession), "DeviceDeleteOutcome.staleSession");
}

}  // namespace
}  // namespace ostrel::ui
