// Library start and end over the program's engine table. The engines are brought up
// in the order 0, 1, 2, 5, 6, 3; engine 4 is never initialised.
#include "signature/frame/library.h"
#include "signature/rsa/rsaref_engine.h"
#include "signature/token/token_engines.h"

namespace {

const EngineSetup kEngines[] = {
    // Each engine area adds its {id, Init, Done} here as it lands.
    {RsarefEngine, InitRsarefEngine, DoneRsarefEngine},
    {EtTokenEngine, InitEtTokenEngine, DoneEtTokenEngine},
    {RtTokenEngine, InitRtTokenEngine, DoneRtTokenEngine},
    {IsbcTokenEngine, InitIsbcTokenEngine, DoneIsbcTokenEngine},
};

}  // namespace

int CryptoLibInit() { return CryptoLibInitWith(kEngines); }
