// The four wizard pages as the sheet holds them.
#pragma once

#include "app/sheet/import_page.h"
#include "app/sheet/key_generation_page.h"
#include "app/sheet/options_page.h"
#include "app/sheet/token_keys_page.h"
