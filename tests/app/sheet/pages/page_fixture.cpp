/*
 * Makes each page test independent of the machine it runs on. SetUp resets the settings, moves
 * into the fixture's temporary folder, forces TZ to UTC and makes the library clock return
 * kFixedNow. TearDown undoes these steps in reverse order, and AppTest tears down last.
 */
#include "tests/app/sheet/pages/page_fixture.h"

#include <time.h>
#include <unistd.h>

#include <climits>

#include "platform/ui/user_input.h"
#include "signature/frame/clock.h"

namespace {
uint32_t FixedClock() { return kFixedNow; }
}  // namespace

void PageTest::SetUp() {
  AppTest::SetUp();
  *config = Config();
  char buffer[PATH_MAX];
  // getcwd fails on a path longer than PATH_MAX, so "/" is then the folder restored in TearDown.
  savedCwd_ = getcwd(buffer, sizeof buffer) ? buffer : "/";
  ASSERT_EQ(chdir(cwd.str().c_str()), 0);
  const char* tz = getenv("TZ");
  // An unset TZ and an empty TZ mean different things, so whether TZ existed is kept apart from
  // its value.
  hadTz_ = tz != nullptr;
  if (tz) savedTz_ = tz;
  setenv("TZ", "UTC", 1);
  // tzset rereads TZ, so later local-time conversions in the code under test see UTC at once.
  tzset();
  SetLibClockForTesting(FixedClock);
  // What a first start with an empty registry loads.
  config->TrovaxFolder = config->ImpKeyFolder = config->CardKeyFile = config->importKeyFile =
      cwd.str();
}

void PageTest::TearDown() {
  SetLibClockForTesting(nullptr);
  if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  (void)chdir(savedCwd_.c_str());
  AppTest::TearDown();
  *config = Config();
}

void PageTest::Run(std::function<void(CMyPropertySheet&)> steps) {
  CMyPropertySheet sheet;
  ui.OnModal([&sheet, steps](CWnd&) {
    PumpPostedMessages();
    steps(sheet);
    UserClick(sheet.m_hWnd->Child(IDCANCEL));
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

bool PageTest::Visible(CMyPropertySheet& sheet, int id) {
  CWnd* c = sheet.page1.GetDlgItem(id);
  return c && c->IsWindowVisible();
}

bool PageTest::Enabled(CMyPropertySheet& sheet, int id) {
  CWnd* c = sheet.page1.GetDlgItem(id);
  return c && c->IsWindowEnabled();
}

void PageTest::AddTokenEntry(CMyPropertySheet& sheet, const std::string& label) {
  sheet.page1.m_location.AddString(label);
  sheet.page1.devices.emplace_back(static_cast<int>(sheet.page1.devices.size()), 5, label);
}
