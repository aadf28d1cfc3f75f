// The four wizard pages as the sheet holds them.
#pragma once

#include "app/import_page.h"
#include "app/key_generation_page.h"
#include "app/options_page.h"
#include "app/token_keys_page.h"
