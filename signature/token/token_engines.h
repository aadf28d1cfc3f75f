// The three PKCS#11 token engines of the engine table: EtTokenEngine (2), RtTokenEngine
// (5) and IsbcTokenEngine (6). Each owns one context, loads its module when the library
// starts, and is ready afterwards whether or not a module loaded (its status says which).
#pragma once

#include "signature/frame/library.h"
#include "signature/token/pkcs11_engine.h"

void InitEtTokenEngine(CryptoEngine* record);
void DoneEtTokenEngine(CryptoEngine* record);
void InitRtTokenEngine(CryptoEngine* record);
void DoneRtTokenEngine(CryptoEngine* record);
void InitIsbcTokenEngine(CryptoEngine* record);
void DoneIsbcTokenEngine(CryptoEngine* record);

// Engine 6's module loading under its own name: LoadPkcs11Module on any context (a
// null file is a file that cannot be loaded). Nothing in the program calls it.
[[nodiscard]] int IsbcLoadModule(Pkcs11Engine& context, const char* file);
// Engine 6's answer for what it does not serve: ERR_NOT_SUPPORTED. Nothing calls it.
[[nodiscard]] int IsbcNotSupported();

// Each engine's own context.
Pkcs11Engine* EtTokenContext();
Pkcs11Engine* RtTokenContext();
Pkcs11Engine* IsbcTokenContext();

// The context of engine 2, 5 or 6 (null for any other), for tests that look inside.
Pkcs11Engine* TokenEngineContextForTesting(int engine);
