#include "platform/ui/program_version.h"

std::string ProgramFileVersion() {
#ifdef TROVAX_PROGRAM_VERSION
  return TROVAX_PROGRAM_VERSION;
#else
  return "0.0.0.0";
#endif
}
