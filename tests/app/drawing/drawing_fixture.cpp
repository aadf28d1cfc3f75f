#include "tests/app/drawing/drawing_fixture.h"

#include "platform/ui/dialog_template.h"

namespace {

// Dialog units: the headless backend's base units are 6 by 13 pixels for 4 by 8 units,
// so 136 by 14.77 units give a bar of 204 by 24 pixels.
constexpr const char* kTemplate = R"(dialog 9101 popup 200 200 "Drawing"
font 8 "MS Sans Serif"
progress 200 4 4 136 15 ""
group    300 4 40 120 40 "Section"
label    301 8 50 40 8 "inside"
edit     302 50 50 40 12 ""
button   303 100 40 20 10 "More"
label    310 4 100 40 8 "below"
button   311 4 120 40 14 "OK"
)";

}  // namespace

void DrawingTest::SetUp() {
  TemplateParseResult r = ParseDialogTemplate(kTemplate);
  ASSERT_TRUE(r.ok) << r.line << ": " << r.error;
  RegisterDialogTemplate(r.dialog, "en");
  RegisterDialogTemplate(r.dialog, "ru");
  ASSERT_TRUE(dlg.CreateFromTemplate(nullptr));
  // An exact size for the bar, whatever the unit rounding.
  Window* bar = Item(200);
  bar->rect = CRect{6, 6, 6 + 204, 6 + 24};
}

void DrawingTest::TearDown() {
  dlg.DestroyWindow();
  PumpPostedMessages();
  for (const std::string& f : ui.Failures()) ADD_FAILURE() << f;
}
