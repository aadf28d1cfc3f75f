// Library start and end over the program's engine table. The engines are brought up
// in the order 0, 1, 2, 5, 6, 3; engine 4 is never initialised.
#include "signature/frame/library.h"

namespace {

const EngineSetup kEngines[] = {
    // Each engine area adds its {id, Init, Done} here as it lands.
    {RsarefEngine, nullptr, nullptr},
};

}  // namespace

int CryptoLibInit() { return CryptoLibInitWith(kEngines); }
