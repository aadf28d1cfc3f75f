// The options page: laid out from its template; it sets the sheet's action button as it
// becomes active.
#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/property_sheet.h"

// Options, template 140.
class CMyPropertyPage4 : public CPropertyPage {
 public:
  CMyPropertyPage4();
  BOOL OnSetActive() override;
};
