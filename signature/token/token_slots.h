// The fifteen slots of a token engine's record, run on the engine's context.
#pragma once

#include "signature/token/pkcs11_engine.h"
#include "signature/token/token_operations.h"

// Links the context and its engine record both ways.
void BindTokenContext(CryptoEngine* record, Pkcs11Engine* context);
// The context of a token engine's record; null for any other record.
Pkcs11Engine* TokenContextOf(const CryptoEngine* record);

// Every slot but Control: the core operations (engines 2 and 5), or engine 6's key
// generation, public-key objects and key loading.
void FillTokenSlots(CryptoEngine* record, TemplateStyle style);

// What every token engine's start does once its module has been tried: the load status,
// the slots, the engine's own Control, the ready flag, then the token's generator seeded.
void StartTokenEngine(CryptoEngine* record, Pkcs11Engine& context, int status,
                      TemplateStyle style, int (*control)(CryptoEngine*, int, va_list));

// What every token engine's shut-down does to its record and context: zero the PIN,
// unload the module, unlink, clear the ready flag and the slots.
void ShutDownTokenEngine(CryptoEngine* record, Pkcs11Engine& context);
