#include "tests/platform/ui/ui_fixture.h"

void RegisterTestTemplate() {
  TemplateParseResult r = ParseDialogTemplate(kTestTemplate);
  ASSERT_TRUE(r.ok) << r.line << ": " << r.error;
  RegisterDialogTemplate(r.dialog, "en");
  RegisterDialogTemplate(r.dialog, "ru");
}
